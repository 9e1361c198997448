#!/usr/bin/env bash
# Where the Windows program finds ZORV2CTL.dll when no --library names it, under Wine with the
# stand-in library: beside the program, else on PATH, and never in the current folder, where
# a copy lies in every case (a planted file there must never run). With LIBPQ_BIN (the folder
# of libpq.dll and OpenSSL's DLLs), the same for libpq: loaded from beside the program only,
# its OpenSSL from there too, never from the current folder.
#
#   library_search.sh WINE PROGRAM STANDIN_DLL [LIBPQ_BIN]
set -u
wine=$1
program=$2
standin=$3
libpq_bin=${4:-}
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
# A library whose own dependency is missing: that DLL is named, not the library that is there.
# (The stand-in's msvcrt.dll renamed in its import table to a name no folder holds.)
mkdir -p "$work/needs"
cp "$program" "$work/needs/"
perl -pe 's/msvcrt\.dll/zv2dep.dll/gi' "$standin" >"$work/needs/ZORV2CTL.dll"
(cd "$work/current" && "$wine" "$work/needs/$(basename "$program")" --headless リセット --no-record \
    >"$work/needs.out" 2>"$work/needs.err")
status=$?
check "a dependency missing: exit 69 (was $status)" test $status -eq 69
check "a dependency missing: named as missing, where the library is" grep -Eq \
    'board library .*\\needs\\ZORV2CTL\.dll cannot be loaded: a DLL it needs is missing: zv2dep\.dll is neither in .*\\needs\\ nor in the system folder' \
    "$work/needs.err"

if [ -n "$libpq_bin" ]; then
    # No server needed: the library is looked for before any connection.
    nowhere="host=127.0.0.1 port=1 connect_timeout=1"
    cp "$libpq_bin"/*.dll "$work/current/"
    # Only in the current folder: a run as without a database, which says so once.
    (cd "$work/current" && "$wine" "$exe" --headless リセット --results "$work/results" \
        --db "$nowhere" >"$work/pq-cwd.out" 2>"$work/pq-cwd.err")
    status=$?
    check "libpq only in the current folder: the run ends as ever (exit $status)" test $status -eq 0
    check "libpq only in the current folder: said once that the database needs the DLLs" test \
        "$(grep -c 'the results database needs libpq\.dll, libssl-3.*\.dll and libcrypto-3.*\.dll beside .*\\program\\zorvanetp\.exe' "$work/pq-cwd.err")" -eq 1
    (cd "$work/current" && "$wine" "$exe" --history --db "$nowhere" >"$work/pq-history.out" 2>"$work/pq-history.err")
    check "libpq only in the current folder: --history names the DLLs it needs" \
        grep -q 'the results database needs libpq\.dll' "$work/pq-history.err"
    # Beside the program but its libcrypto only in the current folder: named as missing.
    cp "$libpq_bin"/libpq.dll "$libpq_bin"/libssl-3*.dll "$work/program/"
    (cd "$work/current" && "$wine" "$exe" --history --db "$nowhere" >"$work/pq-crypto.out" 2>"$work/pq-crypto.err")
    check "libcrypto only in the current folder: named as the DLL libpq needs" grep -Eq \
        'libpq\.dll cannot be loaded: a DLL it needs is missing: libcrypto-3[-x64]*\.dll is neither in .*\\program\\' \
        "$work/pq-crypto.err"
    # All beside the program: loaded, and the connection is what fails.
    cp "$libpq_bin"/libcrypto-3*.dll "$work/program/"
    (cd "$work/current" && "$wine" "$exe" --history --db "$nowhere" >"$work/pq-beside.out" 2>"$work/pq-beside.err")
    check "libpq beside the program: loaded, the server is what is missing" \
        bash -c "! grep -q 'needs' '$work/pq-beside.err' && grep -q '127.0.0.1' '$work/pq-beside.err'"
fi
[ $fail -eq 0 ] || head -3 "$work"/*.err
exit $fail
