#!/usr/bin/env bash
# A 32-bit program of one calling convention meets a library of the other, under Wine: the
# first operation (BoardOpen) is caught by the stack check, the program says which convention
# the library seems to use and which build matches it, ends with exit 69, and calls nothing
# else in the library.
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
    --count 2 --no-record --report report.json >out.txt 2>err.txt
rc=$?
check "exit 69 (was $rc)" test $rc -eq 69
check "one line names the library, the convention it seems to use and the build option" grep -Eqx \
    "zorvanetp: board library .*\\\\ZORV2CTL\\.dll seems to use $convention: BoardOpen .* use the program built with $option" \
    err.txt
check "nothing but BoardOpen reached the library" test "$(cat calls.txt 2>/dev/null)" = BoardOpen
check "no test ran" test "$(grep -c ' = ' out.txt)" -eq 0
[ $fail -eq 0 ] || { cat err.txt out.txt calls.txt; }
exit $fail
