#!/usr/bin/env bash
# Every test's measurements end to end through the built program: one table of runs, each on a
# healthy simulated board or with the fault that moves a measurement, against the values and
# verdicts the report must give; then every name the runs gave against the README's table of
# measurements, both ways; and the plan's limits, deciding or not.
set -u
exe=$1
src=$2
. "$(dirname "$0")/../support/checks.sh"

cat >"$work/params.ini" <<INI
[MainTestDialog]
dspFilePath = $src/data/zv2test.idm
[TargetMemoryParams]
mode = 3
bankSet = 0x1
[HdDmaParams]
bankSet = 0x7F
transferSize = 0x10000
[LoopCompareParams]
allBanks = 0
startBank = 0
[LoopStreamParams]
bankRing = 1
bankLoop = 1
ringDepth = 2
[DaCheckParams]
dac1Selected = 1
dac1Text = 8123
dac2Selected = 1
dac2Text = 9000
[RegisterAccessParams]
mode = 2
offset = 0x44
INI
# Entries: download, H-D DMA, loop compare, loop image, external loop, NTSC, the checks, reset,
# scan errors, register read. The frame memory compare (entry 1, 7 s a bank) runs on its own.
tests=(0 2 3 4 5 6 7 8 9 10 11 13 14 15 16)

# name | scenario lines (%-separated) | entries (empty: all above) | expectations, each
#   "INDEX NAME OP VALUE [STATUS]" with OP = (exact), ~ (within 2 %), > or <
cases=(
    "healthy|||2 scanBank4.differingBytes = 0 passed|3 pass0,1.image1.differingWords = 0 passed|4 images.received = 2|5 A/D1.pixel0 < 4 passed|5 A/D1.pixel511 > 147 passed|5 A/D1.gain ~ 1.004|5 A/D2.offset > 0.3|5 A/D2.offset < 1|6 images.received = 5|7 D/AC1.written = 33059|7 D/AC2.written = 36864|8 A/D1.readData = 1|13 counter1 < 100|15 scanError.notRequested = 0|16 register.readData = 0|14 duration < 1"
    "compare healthy||0 1|1 bank0.differingBytes = 0 passed"
    "compare stuck bit|[board]%stuckDataBit = 0:3:1|0 1|1 bank0.differingBytes = 33554432 failed|1 bank0.firstDifferingOffset = 0|1 bank0.stuckAt1Bits = 8"
    "scan bank stuck bit|[board]%stuckDataBit = 3:5:1|0 2|2 scanBank4.differingBytes > 0 failed|2 scanBank3.differingBytes = 0 passed|2 scanBank4.stuckAt1Bits = 32"
    "loop stuck bit|[board]%loopStuckBit = 17:1|0 3|3 pass0,1.image0.differingWords = 4194304 failed|3 pass0,1.image0.stuckAt1Bits = 131072|3 pass0,1.image0.firstDifferingOffset = 0"
    "converter gain|[board]%adcGain = 1:1.08|0 5|5 A/D1.gain ~ 1.08|5 A/D1.pixel511 > 172 failed|5 A/D2.pixel511 < 173 passed"
    "converter offset|[board]%adcOffset = 2:-14|0 5|5 A/D2.offset ~ -13.4|5 A/D2.pixel128 < 28 failed"
    "zero level|[corrupt]%adSample = 1:0:9|0 5|5 A/D1.pixel0 = 9 failed|5 A/D2.pixel0 < 4 passed"
    "scenario values|[board]%adValue = 0x55%counter1 = 0x123%counter2 = 0x7FF%scanErrorNotRequested = 7%scanErrorHookBlocked = 3%register@0x44 = 0x1E00280|0 8 13 15 16|8 A/D1.readData = 85|13 counter1 = 291|13 counter2 = 2047|15 scanError.notRequested = 7|15 scanError.hookBlocked = 3|16 register.readData = 31457920"
)

: >"$work/names.txt"
for row in "${cases[@]}"; do
    IFS='|' read -r -a parts <<<"$row"
    name=${parts[0]}
    tr '%' '\n' <<<"${parts[1]}" >"$work/sim.ini"
    read -r -a entries <<<"${parts[2]}"
    [ ${#entries[@]} -eq 0 ] && entries=("${tests[@]}")
    sim=(--sim-default)
    [ -n "${parts[1]}" ] && sim=(--sim "$work/sim.ini")
    "$exe" --headless --continue --params "$work/params.ini" "${sim[@]}" --ntsc-frames 5 \
        --results "$work/r-$name" --report "$work/report.json" "${entries[@]}" >"$work/out.txt" 2>&1
    for expect in "${parts[@]:3}"; do
        check "$name: $expect" python3 - "$work/report.json" "$expect" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
index, name, op, value, *status = sys.argv[2].split()
found = [m for t in report["tests"] if t["index"] == int(index) for m in t["measurements"]
         if m["name"] == name]
assert found, [m["name"] for t in report["tests"] for m in t["measurements"]]
m, value = found[0], float(value)
ok = {"=": m["value"] == value, "~": abs(m["value"] - value) <= abs(value) * 0.02,
      ">": m["value"] > value, "<": m["value"] < value}[op]
assert ok, m
assert not status or m["status"] == status[0], m
PY
    done
    # What each test emitted, for the README check below.
    python3 -c '
import json, sys
for t in json.load(open(sys.argv[1]))["tests"]:
    for m in t["measurements"]:
        print(t["index"], m["name"], m["unit"], m.get("low", ""), m.get("high", ""))
' "$work/report.json" >>"$work/names.txt"
    # The record holds what the report holds.
    check "$name: the record's measurements are the report's" python3 - "$work/report.json" "$work"/r-"$name"/*.jsonl <<'PY'
import json, sys
report = [t["measurements"] for t in json.load(open(sys.argv[1]))["tests"]]
lines = [json.loads(l) for l in open(sys.argv[2], encoding="utf-8")]
record = [l["measurements"] for l in lines if l["record"] == "test"]
assert report == record, (report, record)
PY
done

# Both ways: every name a run gave is in the README's table for its test (or "any"), with its
# unit; every name of the table was given by some run above.
check "every measurement is in the README's table, and every row of the table was measured" \
    python3 - "$src/README.md" "$work/names.txt" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
table = text.split("<!-- measurement table")[1].split("\n\n")[0]
rows = []
for line in table.splitlines()[3:]:
    cells = [c.strip() for c in line.strip("|").split("|")]
    test, names, unit = cells[0], re.findall(r"`([^`]+)`", cells[1]), cells[2]
    unit = "" if unit.startswith("(") else unit
    for n in names:
        # B, C, N and I stand for numbers where a word or a comma runs into them.
        pattern = re.sub(r"(?<=[a-zA-Z/,])[BCNI](?=\\\.|,|$)", "[0-9]+", re.escape(n))
        rows.append((test, n, re.compile(pattern + "$"), unit))
seen = set()
problems = []
for line in open(sys.argv[2], encoding="utf-8"):
    index, name, unit = line.split(" ")[:3]
    match = [r for r in rows if (r[0] == index or r[0] == "any") and r[2].match(name)]
    if not match:
        problems.append(f"entry {index} gave {name}, which the table does not name")
    elif match[0][3] != unit:
        problems.append(f"{name}: unit {unit!r}, the table says {match[0][3]!r}")
    for r in match:
        seen.add((r[0], r[1]))
for r in rows:
    if (r[0], r[1]) not in seen:
        problems.append(f"the table's {r[1]} (entry {r[0]}) was never measured")
assert not problems, "\n".join(problems)
PY

# The plan's own limits: judged and shown, deciding only with limitsDecide = yes.
printf '[board]\nadcGain = 1:1.05\n' >"$work/gain.ini"
for decide in no yes; do
    cat >"$work/limits.plan" <<PLAN
[Plan]
tests = 0, 5, 14
policy = 継続
limitsDecide = $decide
[Limits]
A/D1.gain = 0.97..1.03
duration = ..100
[MainTestDialog]
dspFilePath = $src/data/zv2test.idm
PLAN
    "$exe" --headless --plan "$work/limits.plan" --sim "$work/gain.ini" --no-record \
        --report "$work/limits.json" --log "$work/limits-$decide.log" >"$work/limits.out" 2>&1
    rc=$?
    if [ $decide = no ]; then
        check "limits, not deciding: the run passes" test $rc -eq 0
    else
        check "limits, deciding: the run fails" test $rc -eq 1
        check "limits, deciding: the verdict line says 異常" \
            grep -q "^基板外ループ試験(D/A, A/D部確認) = 異常" "$work/limits.out"
    fi
    check "limits ($decide): judged against the plan's limits" python3 - "$work/limits.json" $decide <<'PY'
import json, sys
tests = json.load(open(sys.argv[1]))["tests"]
tests = tests[1:]
gain = [m for m in tests[0]["measurements"] if m["name"] == "A/D1.gain"][0]
assert gain["status"] == "failed" and gain["limits"] == "plan" and gain["low"] == 0.97, gain
assert all(m["limits"] == "plan" for t in tests for m in t["measurements"] if m["name"] == "duration")
want = (0, "passed") if sys.argv[2] == "no" else (0x40000000, "failed")
assert (tests[0]["result"], tests[0]["outcome"]) == want, tests[0]
assert (tests[1]["result"], tests[1]["outcome"]) == (0, "passed"), tests[1]
PY
done
# The logs differ only in the verdict line a deciding limit turns.
check "limits: the log is the same but for the verdict" \
    bash -c "diff <(sed 's/ = 異常/ = 正常/' '$work/limits-yes.log') '$work/limits-no.log' >/dev/null"
exit $fail
