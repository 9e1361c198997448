#!/usr/bin/env bash
# The log, the verdicts and the result codes of a whole-catalogue run stay what they were
# before the tests measured anything: each scenario's run (the healthy simulated board and its
# faults) against the log, the exit status and the per-test results kept in
# tests/headless/log_fidelity/, clock times blanked.
#   log_fidelity.sh PROGRAM SOURCE_DIR [--write]   (--write keeps this program's as the new ones)
set -u
exe=$1
src=$2
write=${3:-}
expected=$src/tests/headless/log_fidelity
. "$(dirname "$0")/../support/checks.sh"

cat >"$work/params.ini" <<INI
[MainTestDialog]
dspFilePath = zv2test.idm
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
[BlankingParams]
foSelected = 1
foText = 12
INI
cp "$src/data/zv2test.idm" "$work/zv2test.idm"

# name | scenario lines (%-separated)
# Every scenario fixes what runs on its own clock (the 50 Hz power synchronisation, the
# counters), so that a run's log is the same each time.
fixed="[board]%powerSync = on%counter1 = 0x10%counter2 = 0x2"
scenarios=(
    "healthy|$fixed"
    "stuck-bits|$fixed%stuckDataBit = 0:3:1 3:5:1%loopStuckBit = 17:1"
    "converters|$fixed%adcGain = 1:1.08%adcOffset = 2:-14%[corrupt]%adSample = 1:0:9"
    "values|[board]%powerSync = on%counter1 = 0x123%counter2 = 0x7FF%adValue = 0x55%scanErrorNotRequested = 7%register@0x44 = 0x1E00280"
    "library-errors|$fixed%[fault]%BoardReset = 5%BoardReadRegister@0x44 = 0x21%BoardSetScanData#3 = 0x72"
    "compare-healthy|$fixed"
    "compare-stuck-bit|$fixed%stuckDataBit = 0:3:1"
)
for row in "${scenarios[@]}"; do
    name=${row%%|*}
    tr '%' '\n' <<<"${row#*|}" >"$work/sim.ini"
    sim=(--sim "$work/sim.ini")
    # The frame memory compare (entry 1, 7 s of pauses a bank) runs on its own in two
    # scenarios: the frame memory it leaves filled is not what the loop tests start from.
    entries=(0 $(seq 2 16))
    case $name in compare-*) entries=(0 1) ;; esac
    (cd "$work" && "$exe" --headless --continue --params params.ini "${sim[@]}" --ntsc-frames 5 \
        --no-record --log "$name.log" --report "$name.json" "${entries[@]}" >/dev/null 2>&1)
    echo "exit $?" >"$work/$name.results"
    python3 -c '
import json, sys
for t in json.load(open(sys.argv[1]))["tests"]:
    print(t["index"], t["result"], t["verdict"])
' "$work/$name.json" >>"$work/$name.results"
    # Clock times change from run to run; everything else must not.
    sed -E 's/[0-9]{2}:[0-9]{2}:[0-9]{2}/HH:MM:SS/g' "$work/$name.log" >"$work/$name.masked"
    if [ -n "$write" ]; then
        mkdir -p "$expected"
        cp "$work/$name.masked" "$expected/$name.log"
        cp "$work/$name.results" "$expected/$name.results"
        continue
    fi
    check "$name: the log byte for byte" cmp "$expected/$name.log" "$work/$name.masked"
    check "$name: the exit status and every test's result and verdict" \
        diff "$expected/$name.results" "$work/$name.results"
done
exit $fail
