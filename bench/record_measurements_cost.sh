#!/usr/bin/env bash
# What the measurements add to a run's record: the demonstration run (the catalogue without
# entry 4) by a program without them (BASE) and by this one, taking turns, each run's time on
# its record from the report (building, writing and syncing its lines) and the record's size.
# Medians with their ranges, and the cost as the difference of the medians (target: < 2 %).
#   bench/record_measurements_cost.sh BASE_PROGRAM BUILD_DIR [ROUNDS]
set -euo pipefail
base=$1
exe=$(cd "$2" && pwd)/src/zorvanetp
rounds=${3:-21}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
cd "$work"
cp "$top/data/zv2test.idm" .
for i in $(seq "$rounds"); do
    order=(base new)
    [ $((i % 2)) -eq 0 ] && order=(new base)
    for side in "${order[@]}"; do
        program=$base
        [ $side = new ] && program=$exe
        rm -rf "$work/results"
        "$program" --headless --plan "$top/data/demo-run.plan" --results "$work/results" \
            --report "$work/report.json" >/dev/null
        python3 -c '
import json, os, sys
r = json.load(open(sys.argv[1]))
size = sum(os.path.getsize(os.path.join(sys.argv[2], f)) for f in os.listdir(sys.argv[2]))
print(sys.argv[3], r["recordSeconds"] * 1000, size)
' "$work/report.json" "$work/results" $side
    done
done >"$work/rounds.txt"
awk '
    function sortn(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
    { if ($1 == "base") { b[++nb] = $2; bs = $3 } else { w[++nw] = $2; ws = $3 } }
    END {
        sortn(b, nb); sortn(w, nw)
        mb = b[int((nb + 1) / 2)]; mw = w[int((nw + 1) / 2)]
        printf "record time (ms): without measurements median %.3f, min %.3f, max %.3f; with median %.3f, min %.3f, max %.3f (%d runs each)\n", mb, b[1], b[nb], mw, w[1], w[nw], nb
        printf "cost of the measurements: %+.2f %% of the record time (medians); record size %d -> %d bytes (%+.1f %%)\n", 100 * (mw - mb) / mb, bs, ws, 100 * (ws - bs) / bs
    }' "$work/rounds.txt"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
