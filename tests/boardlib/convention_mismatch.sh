#!/usr/bin/env bash
# A 32-bit program of one calling convention meets a library of the other, under Wine: the
# first operation (BoardOpen) is caught by the stack check, the program says which convention
# the library seems to use and which build matches it, ends with exit 69, and calls nothing
# else in the library; the report, the log and the run record are still written, as for a
# board that did not open (異常終了), with the reason.
#
#   convention_mismatch.sh WINE PROGRAM LIBRARY EXPECTED_CONVENTION EXPECTED_OPTION
#   e.g. ... wine zorvanetp.exe zorv2sim_cdecl.dll __cdecl -DZORVANE_BOARDLIB_CDECL=ON
set -u
wine=$1
program=$2
library=$3
convention=$4
option=$5
. "$(dirname "$0")/../support/checks.sh"
cp "$program" "$work/"
cp "$library" "$work/ZORV2CTL.dll"
cd "$work" || exit 1
ZORVANE_SIM_CALL_LOG=$work/calls.txt "$wine" "$work/$(basename "$program")" --headless リセット \
    --count 2 --results results --report report.json --log log.txt >out.txt 2>err.txt
rc=$?
check "exit 69 (was $rc)" test $rc -eq 69
check "one line names the library, the convention it seems to use and the build option" grep -Eqx \
    "zorvanetp: board library .*\\\\ZORV2CTL\\.dll seems to use $convention: BoardOpen .* use the program built with $option" \
    err.txt
check "nothing but BoardOpen reached the library" test "$(cat calls.txt 2>/dev/null)" = BoardOpen
check "no test ran" test "$(grep -c ' = ' out.txt)" -eq 0
check "the report says 異常終了" grep -q '"status": "異常終了"' report.json
check "the report's verdict is the exit status" grep -q '"verdict": 69,' report.json
check "the report gives the reason" grep -q "\"error\": \"board library .* seems to use $convention" report.json
check "the log says why in Japanese, the build option on its last line" \
    test "$(tr -d '\r' <log.txt | grep -c '呼び出し規約')-$(tr -d '\r' <log.txt | tail -n 1)" = "1-$option"
check "the log's lines end in CR LF" test "$(grep -c $'\r$' log.txt)" -eq "$(wc -l <log.txt)"
record=$(ls results/*.jsonl 2>/dev/null | head -1)
end=$(tail -n 1 "${record:-/dev/null}" | tr -d ' ')
check "one run record" test "$(ls results/*.jsonl 2>/dev/null | wc -l)" -eq 1
check "the record is closed 異常終了 with verdict 69" \
    grep -q '^{"record":"end","status":"異常終了",.*"verdict":69,' <<<"$end"
[ $fail -eq 0 ] || { cat err.txt out.txt calls.txt log.txt report.json; tail -n 2 "${record:-/dev/null}"; }
exit $fail
