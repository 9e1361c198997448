#!/usr/bin/env python3
"""The fleet report's figures worked out by hand from a folder of run records, without the
program or its database: yields per station, line, day, lot and work order; each converter
value's individuals-chart limits from its first 25 working values and the Western Electric
rules' flagged points. Prints them as JSON for the test to hold the program's answers to."""
import json
import math
import os
import sys
from datetime import datetime
from zoneinfo import ZoneInfo

folder, zone = sys.argv[1], ZoneInfo(sys.argv[2])

runs = []
for name in sorted(os.listdir(folder)):
    if not name.endswith(".jsonl"):
        continue
    with open(os.path.join(folder, name), encoding="utf-8") as f:
        lines = [json.loads(line) for line in f if line.strip()]
    header = lines[0]
    end = next((l for l in lines if l.get("record") == "end"), None)
    start = datetime.fromisoformat(header["startTime"])
    meta = header.get("meta", {})
    run = {
        "id": header["runId"],
        "serial": header["serial"],
        "station": header["station"],
        "start": start,
        "day": start.astimezone(zone).strftime("%Y-%m-%d"),
        "time": start.astimezone(zone).strftime("%Y-%m-%d %H:%M"),
        "lot": meta.get("lot", ""),
        "order": meta.get("workOrder", ""),
        "passed": end is not None and end["status"] == "正常終了",
        "fits": [],
        "durations": [],  # (test index, seconds)
    }
    for number, line in enumerate(lines, start=1):
        if line.get("record") != "test":
            continue
        run["durations"].append((line["index"], line["seconds"]))
        for c in (line.get("diagnosis") or {}).get("converters", []):
            run["fits"].append((line["index"], c))
    runs.append(run)

# Start order, then the run's id, as the database orders runs of one instant.
runs.sort(key=lambda r: (r["start"], r["id"]))


def first_and_last(key):
    first, last = {}, {}
    for r in runs:
        k = key(r)
        first.setdefault(k, r)
        last[k] = r
    return first, last


station_first, station_last = first_and_last(lambda r: (r["serial"], r["station"]))
line_first, line_last = first_and_last(lambda r: r["serial"])


def tally(select):
    chosen = [r for r in runs if select(r)]
    sf = [r for r in chosen if station_first[(r["serial"], r["station"])] is r]
    sl = [r for r in chosen if station_last[(r["serial"], r["station"])] is r]
    lf = [r for r in chosen if line_first[r["serial"]] is r]
    ll = [r for r in chosen if line_last[r["serial"]] is r]

    def y(rs):
        return [sum(r["passed"] for r in rs), len(rs)]

    return {
        "runs": len(chosen),
        "retests": len(chosen) - len(sf),
        "stationFirstPass": y(sf),
        "stationFinal": y(sl),
        "lineFirstPass": y(lf),
        "lineFinal": y(ll),
    }


expected = {"line": tally(lambda r: True), "stations": {}, "days": {}, "lots": {}, "workOrders": {}}
rty = 1.0
for st in sorted({r["station"] for r in runs}):
    expected["stations"][st] = tally(lambda r, st=st: r["station"] == st)
    p, b = expected["stations"][st]["stationFirstPass"]
    rty *= p / b
expected["line"]["rty"] = rty
for day in sorted({r["day"] for r in runs}):
    expected["days"][day] = tally(lambda r, day=day: r["day"] == day)
for lot in sorted({r["lot"] for r in runs if r["lot"]}):
    expected["lots"][lot] = tally(lambda r, lot=lot: r["lot"] == lot)
for order in sorted({r["order"] for r in runs if r["order"]}):
    expected["workOrders"][order] = tally(lambda r, order=order: r["order"] == order)

# The measurements: every test's duration and every converter fit of every run, in start
# order, then line; a series per test and name, keyed "INDEX NAME".
series = {}
for r in runs:
    for index, seconds in r["durations"]:
        series.setdefault("%d duration" % index, []).append(
            {"serial": r["serial"], "time": r["time"], "usable": True, "value": seconds})
    for index, c in r["fits"]:
        for what, key in (("gain", "gain"), ("offset", "offsetLsb"), ("noise", "noiseRms")):
            value = c.get(key)
            name = "%d A/D%d.%s" % (index, c["converter"], what)
            usable = c["state"] == "working" and value is not None
            series.setdefault(name, []).append(
                {"serial": r["serial"], "time": r["time"], "usable": usable, "value": value})
        # Each check point, judged against its band (pixel 0 has only its upper limit).
        for point in c.get("checkPoints", []):
            name = "%d A/D%d.pixel%d" % (index, c["converter"], point["pixel"])
            low = None if point["pixel"] == 0 else point["low"]
            series.setdefault(name, []).append(
                {"serial": r["serial"], "time": r["time"], "usable": True,
                 "value": point["sample"], "low": low, "high": point["high"]})


def we_rules(values, centre, sigma):
    """Western Electric's four rules, each point judged with the points before it."""
    def beyond(x, k):
        return abs(x - centre) > k * sigma

    def side(x):
        return (x > centre) - (x < centre)

    flags = []
    for i, v in enumerate(values):
        hit = []
        if beyond(v, 3):
            hit.append(1)
        for rule, n, m, k in ((2, 3, 2, 2), (3, 5, 4, 1)):
            if i + 1 >= n and beyond(v, k) and side(v) != 0:
                window = values[i + 1 - n:i + 1]
                if sum(1 for x in window if side(x) == side(v) and beyond(x, k)) >= m:
                    hit.append(rule)
        if i + 1 >= 8 and side(v) != 0 and all(side(x) == side(v) for x in values[i - 7:i + 1]):
            hit.append(4)
        flags.append(hit)
    return flags


expected["spc"] = {}
for name, points in sorted(series.items()):
    usable = [p for p in points if p["usable"]]
    base = [p["value"] for p in usable[:25]]
    centre = sum(base) / len(base)
    mr = sum(abs(a - b) for a, b in zip(base[1:], base[:-1])) / (len(base) - 1)
    sigma = mr / 1.128
    values = [p["value"] for p in usable]
    mean = sum(values) / len(values)
    sd = math.sqrt(sum((v - mean) ** 2 for v in values) / (len(values) - 1))
    flags = we_rules(values, centre, sigma)
    low, high = usable[-1].get("low"), usable[-1].get("high")
    capability = {}
    if low is not None and high is not None:
        capability = {
            "cp": (high - low) / (6 * sigma),
            "cpk": min(high - mean, mean - low) / (3 * sigma),
            "pp": (high - low) / (6 * sd),
            "ppk": min(high - mean, mean - low) / (3 * sd),
        }
    expected["spc"][name] = {
        "capability": capability,
        "centre": centre,
        "sigma": sigma,
        "ucl": centre + 3 * sigma,
        "lcl": centre - 3 * sigma,
        "n": len(values),
        "unusable": len(points) - len(usable),
        "mean": mean,
        "sd": sd,
        "flagged": [[p["serial"], p["time"], f] for p, f in zip(usable, flags) if f],
    }

json.dump(expected, sys.stdout, ensure_ascii=False, indent=1)
