#!/usr/bin/env bash
# A board operation that faults: the simulator's test-only fault "crash" makes the second
# BoardReset store through a null pointer. The run must end with exit 70 and one line naming
# the fault, the report written and marked crashed with the test that finished, and the run
# record closed with status "crashed"; never exit 0.
#
#   crash.sh PROGRAM             the Linux program on its built-in simulator
#   crash.sh PROGRAM WINE        the Windows program under Wine: once with the stand-in library
#                                beside it as ZORV2CTL.dll (the fault is inside the library,
#                                taken by the vectored handler), once on its built-in
#                                simulator (inside the program, taken by the unhandled-exception
#                                filter)
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
wine=${2:-}
. "$(dirname "$0")/../support/checks.sh"
printf '[fault]\nBoardReset#2 = crash\n' >"$work/crash.ini"

crash_case() { # NAME LINE-PATTERN COMMAND...
    local name=$1 line=$2 dir=$work/$1
    shift 2
    mkdir -p "$dir/results"
    (cd "$dir" && "$@" --headless リセット --count 3 --report report.json --results results \
        >out.txt 2>err.txt)
    local rc=$?
    check "$name: exit status 70 (was $rc)" test $rc -eq 70
    check "$name: one line on standard error says what crashed" \
        test "$(grep -c '^zorvanetp: crashed: ' "$dir/err.txt")" -eq 1
    check "$name: the line names the fault and where" grep -Eq "$line" "$dir/err.txt"
    check "$name: the first reset finished before the fault" grep -qx 'リセット = 正常' "$dir/out.txt"
    check "$name: the report is written and marked crashed" grep -q '"crashed": true' "$dir/report.json"
    check "$name: the report keeps the finished test, only that one" \
        test "$(grep -c '"name": "リセット"' "$dir/report.json")" -eq 1
    check "$name: no temporary file is left beside the report" test ! -e "$dir/report.json.crash"
    local record
    record=$(ls "$dir"/results/*.jsonl 2>/dev/null | head -1)
    check "$name: the run record is closed with status crashed" \
        grep -q '"record":"end","status":"crashed"' <(tail -n 1 "${record:-/dev/null}" | tr -d ' ')
    check "$name: the record keeps the finished test" \
        test "$(grep -c '"record":"test"' <(tr -d ' ' <"${record:-/dev/null}"))" -eq 1
    [ $fail -eq 0 ] || { cat "$dir/err.txt"; head -20 "$dir/out.txt"; }
}

if [ -n "$wine" ]; then
    violation='^zorvanetp: crashed: exception 0xC0000005 \(access violation\) at 0x[0-9A-F]+ in .*\\'
    ZORVANE_SIM_SCENARIO=$work/crash.ini crash_case "in the library" \
        "${violation}ZORV2CTL\\.dll, writing 0x0+\$" "$wine" "$exe"
    crash_case "in the program" "${violation}zorvanetp\\.exe, writing 0x0+\$" \
        "$wine" "$exe" --sim "$work/crash.ini"
else
    crash_case "simulator" '^zorvanetp: crashed: SIGSEGV \(code [0-9]+\)( at 0x[0-9A-F]+)?, address 0x0+$' \
        "$exe" --sim "$work/crash.ini"
fi
exit $fail
