#!/usr/bin/env bash
# A board operation that faults: the simulator's test-only fault "crash" makes the second
# BoardReset store through a null pointer. The run must end with exit 70 and one line naming
# the fault, the report written and marked crashed with the test that finished, and the run
# record closed with status "crashed"; never exit 0.
#
#   crash.sh PROGRAM             the Linux program on its built-in simulator
#   crash.sh PROGRAM WINE        the Windows program under Wine, the stand-in library beside
#                                it as ZORV2CTL.dll (the fault is then inside the library)
set -u
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
wine=${2:-}
. "$(dirname "$0")/../support/checks.sh"
printf '[fault]\nBoardReset#2 = crash\n' >"$work/crash.ini"
mkdir -p "$work/results"
cd "$work" || exit 1
if [ -n "$wine" ]; then
    ZORVANE_SIM_SCENARIO=$work/crash.ini "$wine" "$exe" --headless リセット --count 3 \
        --report report.json --results results >out.txt 2>err.txt
else
    "$exe" --headless リセット --count 3 --sim crash.ini --report report.json --results results \
        >out.txt 2>err.txt
fi
rc=$?
check "exit status 70 (was $rc)" test $rc -eq 70
check "one line on standard error says what crashed" \
    test "$(grep -c '^zorvanetp: crashed: ' err.txt)" -eq 1
if [ -n "$wine" ]; then
    check "the line names the access violation and the library it happened in" \
        grep -Eq '^zorvanetp: crashed: exception 0xC0000005 \(access violation\) at 0x[0-9A-F]+ in .*\\ZORV2CTL\.dll, writing 0x0+$' err.txt
else
    check "the line names the signal and the address" \
        grep -Eq '^zorvanetp: crashed: SIGSEGV \(code [0-9]+\)( at 0x[0-9A-F]+)?, address 0x0+$' err.txt
fi
check "the first reset finished before the fault" grep -qx 'リセット = 正常' out.txt
check "the report is written and marked crashed" grep -q '"crashed": true' report.json
check "the report keeps the finished test, only that one" \
    test "$(grep -c '"name": "リセット"' report.json)" -eq 1
check "no temporary file is left beside the report" test ! -e report.json.crash
record=$(ls results/*.jsonl 2>/dev/null | head -1)
check "the run record is closed with status crashed" \
    grep -q '"record":"end","status":"crashed"' <(tail -n 1 "${record:-/dev/null}" | tr -d ' ')
check "the record keeps the finished test" \
    test "$(grep -c '"record":"test"' <(tr -d ' ' <"${record:-/dev/null}"))" -eq 1
[ $fail -eq 0 ] || { cat err.txt; head -20 out.txt; }
exit $fail
