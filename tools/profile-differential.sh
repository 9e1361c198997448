#!/usr/bin/env bash
# The profile differential test: the cases of tests/profile_differential run through the
# platform's own private-profile calls (an oracle program built with MinGW-w64 and run under
# Wine with the Japanese ANSI code page 932) and through our code (profile_probe of the
# build), then compared line by line. Also compared: how the platform reads the files our
# code wrote. The same again with our code built for Windows and run under Wine beside the
# oracle, so the Windows side of our code (the ANSI code page, the file calls) is compared
# too. Any difference that deliberate-differences.txt does not list fails, and so does a
# listed one that no longer shows.
#
# Takes about 5 s with the Wine prefix and the two Windows programs made (on 2 cores); making
# them takes about 30 s more, once per build folder.
#
# BUILD_DIR: the build folder holding tests/profile_differential/profile_probe (built if
# missing); its profile-differential/ subfolder keeps the oracle and the Wine prefix, which
# is made once (the slow part) and reused.
# ORACLE_EXE, PROBE_EXE: the two Windows programs built elsewhere (a Windows build script may
# pass its own).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
here=$top/tests/profile_differential
work=$build/profile-differential
"$top/tools/install-deps.sh" wine64 g++-mingw-w64-x86-64-posix
mkdir -p "$work"

probe=$build/tests/profile_differential/profile_probe
[ -x "$probe" ] || cmake --build "$build" --target profile_probe -j"$(nproc)" >/dev/null

# The two Windows programs see platform/ alone, as the platform library's users do.
mkdir -p "$work/include"
ln -sfn "$top/src/platform" "$work/include/platform"
# Built again when a source is newer.
mingw() {
    local exe=$1
    shift
    local newer=no
    for src in "$@" "$here/profile_cases.h" "$top/src/platform/ini_profile.h" \
        "$top/src/platform/text_encoding.h"; do
        [ "$src" -nt "$exe" ] && newer=yes
    done
    [ -f "$exe" ] && [ $newer = no ] && return 0
    x86_64-w64-mingw32-g++-posix -std=c++20 -O1 -Wall -Wextra -static -I"$work/include" -I"$here" \
        -o "$exe" "$@"
}
oracle=${ORACLE_EXE:-$work/profile_oracle.exe}
[ -n "${ORACLE_EXE:-}" ] || mingw "$oracle" "$here/oracle_main.cpp"
probe_win=${PROBE_EXE:-$work/profile_probe.exe}
[ -n "${PROBE_EXE:-}" ] || mingw "$probe_win" "$here/probe_main.cpp" \
    "$top/src/platform/ini_profile.cpp" "$top/src/platform/text_encoding.cpp" \
    "$top/src/platform/file_read.cpp" "$top/src/platform/files.cpp" "$top/src/platform/windows_text.cpp"

export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine takes the Windows locale, and with it the ANSI code page, from the Unix locale; when
# the C library has no such locale installed it falls back to the name in LC_ALL itself.
# (Set for Wine only: this shell would complain of the missing locale.)
wine() { env LC_ALL=ja_JP.UTF-8 /usr/lib/wine/wine64 "$@"; }
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
fi
# Only this prefix's server is ended, whatever happens below.
trap '/usr/lib/wine/wineserver64 -k >/dev/null 2>&1 || true' EXIT
acp=$(wine "$oracle" acp | tr -d '\r')
if [ "$acp" != 932 ]; then
    echo "profile differential: Wine runs with ANSI code page $acp, not 932" >&2
    exit 1
fi

cases=$here/cases.txt
rm -rf "$work/api" "$work/ours" "$work/ours-windows"
mkdir -p "$work/api" "$work/ours" "$work/ours-windows"
wine "$oracle" run "$cases" "$here/corpus" "$work/api" | tr -d '\r' >"$work/api.txt"
# Ours runs in the C locale: nothing in it may depend on the locale.
env LC_ALL=C "$probe" run "$cases" "$here/corpus" "$work/ours" >"$work/ours.txt"
# Both read the files ours wrote.
wine "$oracle" reread "$cases" "$here/corpus" "$work/ours" | tr -d '\r' >"$work/api-reread.txt"
env LC_ALL=C "$probe" reread "$cases" "$here/corpus" "$work/ours" >"$work/ours-reread.txt"
# Ours built for Windows, and the files it wrote.
wine "$probe_win" run "$cases" "$here/corpus" "$work/ours-windows" | tr -d '\r' \
    >"$work/ours-windows.txt"
wine "$oracle" reread "$cases" "$here/corpus" "$work/ours-windows" | tr -d '\r' \
    >"$work/api-windows-reread.txt"
wine "$probe_win" reread "$cases" "$here/corpus" "$work/ours-windows" | tr -d '\r' \
    >"$work/ours-windows-reread.txt"

# Lines "PASS ID RESULT-OF-THE-API / RESULT-OF-OURS" where they differ.
compare() {
    local pass=$1 api=$2 ours=$3
    if [ "$(wc -l <"$api")" != "$(wc -l <"$ours")" ] || [ ! -s "$api" ]; then
        echo "profile differential: $pass: the outputs do not line up" >&2
        exit 1
    fi
    paste -d '\n' "$api" "$ours" | while IFS= read -r a && IFS= read -r o; do
        [ "$a" = "$o" ] || echo "$pass ${a%% *} ${a#* => } / ${o#* => }"
    done
}
differences=$work/differences.txt
{
    compare run "$work/api.txt" "$work/ours.txt"
    compare reread "$work/api-reread.txt" "$work/ours-reread.txt"
    compare windows "$work/api.txt" "$work/ours-windows.txt"
    compare windows-reread "$work/api-windows-reread.txt" "$work/ours-windows-reread.txt"
} >"$differences"

# deliberate-differences.txt: "PASSES ID REASON", PASSES one or more passes joined by ','; a
# pass ending in /root counts only for root.
listed=$work/listed.txt
root=$([ "$(id -u)" = 0 ] && echo yes || echo no)
{ grep -v -e "^#" -e "^[[:space:]]*$" "$here/deliberate-differences.txt" || true; } |
    while read -r passes id _; do
        for pass in ${passes//,/ }; do
            case $pass in
                */root) [ "$root" = yes ] && echo "${pass%/root} $id" ;;
                *) echo "$pass $id" ;;
            esac
        done
    done >"$listed"
status=0
while IFS= read -r line; do
    if ! grep -qxF "$(cut -d' ' -f1,2 <<<"$line")" "$listed"; then
        echo "profile differential: not listed: $line (API / ours)"
        status=1
    fi
done <"$differences"
cut -d' ' -f1,2 "$differences" >"$work/differing.txt"
while IFS= read -r entry; do
    if ! grep -qxF "$entry" "$work/differing.txt"; then
        echo "profile differential: listed but agrees now: $entry"
        status=1
    fi
done <"$listed"
total=$((2 * $(wc -l <"$work/api.txt") + $(wc -l <"$work/api-reread.txt") +
    $(wc -l <"$work/api-windows-reread.txt")))
echo "profile differential: $total operations compared, $(wc -l <"$differences") listed differences, $([ $status = 0 ] && echo passed || echo FAILED)"
exit $status
