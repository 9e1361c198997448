#!/usr/bin/env bash
# A compare that logs every differing byte (mismatch log limit 0) of one dead bank of 32 MiB:
# 33 554 432 differing bytes, three log lines each, about 3 GB of log. Headless (with --log
# and the run record) and in the window (offscreen): peak RSS from GNU time (%M), under
# 300 MB, while the --log file and the record's log beside it hold every line. The log
# pane's store, the --log file and the log beside the record take about 3 GB of disk each
# while it runs, in a scratch folder inside BUILD_DIR, removed at the end. About 3 minutes.
#
#   bench/zero_limit_compare.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
exe=$build/src/zorvanetp
window=$build/bench/zorvane_compare_window
work=$(mktemp -d "$build/zero-limit.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# The log pane's store spills to the scratch folder, not to /tmp.
export TMPDIR=$work
limit_kb=$((300 * 1024))
bytes=33554432
fail=0

printf '[TargetMemoryParams]\nmode = 3\nbankSet = 0x1\nmismatchLogLimit = 0\n' >"$work/cmp.ini"
printf '[board]\ndeadBank = 0\n' >"$work/dead.ini"

measure() { # name, command...
    local name=$1
    shift
    /usr/bin/time -f '%M %e' -o "$work/$name.time" "$@" | tail -n 20 >"$work/$name.out"
    local rss wall
    # The last line: GNU time puts "Command exited with non-zero status" before it.
    read -r rss wall < <(tail -n 1 "$work/$name.time")
    awk -v n="$name" -v r="$rss" -v w="$wall" \
        'BEGIN { printf "%-9s peak RSS %7.1f MB   wall %6.1f s\n", n, r / 1024, w }'
    if [ "$rss" -gt "$limit_kb" ]; then
        echo "FAIL $name: peak RSS over 300 MB"
        fail=1
    fi
}

lines() { # file: the compare's mismatch lines in it
    grep -c 'Cmp Error Detect!' "$1"
}

measure headless "$exe" --headless 1 --params "$work/cmp.ini" --sim "$work/dead.ini" \
    --results "$work/results" --log "$work/run.log"
grep -q 'Cmp Check終了' "$work/headless.out" || { echo "FAIL the compare did not end"; fail=1; }
n=$(lines "$work/run.log")
echo "--log: $n mismatch lines, $(stat -c %s "$work/run.log") bytes"
[ "$n" = "$bytes" ] || { echo "FAIL --log holds $n mismatch lines, not $bytes"; fail=1; }
rm -f "$work/run.log"
record=$(ls "$work"/results/*.jsonl)
beside=$(ls "$work"/results/*.log)
n=$(lines "$beside")
echo "record: $(stat -c %s "$record") bytes, its log beside it: $n mismatch lines, $(stat -c %s "$beside") bytes"
[ "$n" = "$bytes" ] || { echo "FAIL the record's log holds $n mismatch lines, not $bytes"; fail=1; }
grep -q "\"logBytes\":$(stat -c %s "$beside")[,}]" "$record" ||
    { echo "FAIL the record's logBytes is not the size of the log beside it"; fail=1; }
"$exe" --history --results "$work/results" >/dev/null ||
    { echo "FAIL the record does not read back"; fail=1; }
rm -rf "$work/results"

measure window "$window" 0x1 "$work/dead.ini" 0
grep -q '異常終了' "$work/window.out" || { echo "FAIL the window's compare did not end 異常終了"; fail=1; }
cat "$work/window.out"
exit $fail
