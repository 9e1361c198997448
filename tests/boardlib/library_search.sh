#!/usr/bin/env bash
# Where the Windows program finds ZORV2CTL.dll when no --library names it, under Wine with the
# stand-in library: beside the program, else on PATH, and never in the current folder, where
# a copy lies in every case (a planted file there must never run).
#
#   library_search.sh WINE PROGRAM STANDIN_DLL
set -u
wine=$1
program=$2
standin=$3
. "$(dirname "$0")/../support/checks.sh"
windowsPath() { printf 'Z:%s' "$1" | tr / '\\'; }

mkdir -p "$work/program" "$work/current" "$work/on path"
cp "$program" "$work/program/"
exe=$work/program/$(basename "$program")
cp "$standin" "$work/current/ZORV2CTL.dll"

run() { # NAME: a reset run from the current folder; the stand-in logs the calls it gets
    (cd "$work/current" && ZORVANE_SIM_CALL_LOG=$work/$1.calls "$wine" "$exe" --headless リセット \
        --no-record >"$work/$1.out" 2>"$work/$1.err")
    echo $? >"$work/$1.status"
}
first_line() { head -n 1 "$work/$1.out" | tr -d '\r'; }

# Nothing beside the program nor on PATH: only the current folder's copy.
run cwd-only
check "only in the current folder: exit 69 (was $(cat "$work/cwd-only.status"))" test "$(cat "$work/cwd-only.status")" -eq 69
check "only in the current folder: its one line" grep -Eqx \
    'zorvanetp: board library ZORV2CTL\.dll not found beside .*\\program\\zorvanetp\.exe, in the system folder or on PATH \(the current folder is never searched\)' \
    "$work/cwd-only.err"
check "only in the current folder: the copy there never ran" test ! -e "$work/cwd-only.calls"
(cd "$work/current" && "$wine" "$exe" --version >"$work/version.out" 2>&1)
check "only in the current folder: --version names no library there" \
    grep -q '^board library: ZORV2CTL.dll by ordinal, __[a-z]*; not loaded: ' "$work/version.out"

# On PATH.
cp "$standin" "$work/on path/ZORV2CTL.dll"
WINEPATH=$(windowsPath "$work/on path") run on-path
check "on PATH: exit 0 (was $(cat "$work/on-path.status"))" test "$(cat "$work/on-path.status")" -eq 0
check "on PATH: that copy is loaded ($(first_line on-path))" \
    grep -q '^board library: .*\\on path\\ZORV2CTL\.dll' <(first_line on-path)
check "on PATH: and called" grep -qx BoardOpen "$work/on-path.calls"

# Beside the program, before PATH.
cp "$standin" "$work/program/ZORV2CTL.dll"
WINEPATH=$(windowsPath "$work/on path") run beside
check "beside the program: exit 0 (was $(cat "$work/beside.status"))" test "$(cat "$work/beside.status")" -eq 0
check "beside the program: that copy is loaded ($(first_line beside))" \
    grep -q '^board library: .*\\program\\ZORV2CTL\.dll' <(first_line beside)
(cd "$work/current" && "$wine" "$exe" --version >"$work/version.out" 2>&1)
check "beside the program: --version names its full path" \
    grep -Eq '^board library: [A-Z]:\\.*\\program\\ZORV2CTL\.dll by ordinal' "$work/version.out"
[ $fail -eq 0 ] || head -3 "$work"/*.err
exit $fail
