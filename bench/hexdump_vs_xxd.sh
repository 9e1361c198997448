#!/usr/bin/env bash
# The hex dump tool (FormatHexDump's text, streamed) against xxd on the same random bytes,
# 1 MiB and 64 MiB. Each side runs as a whole program (start, read the file, format rows of
# 16 bytes, write the text into a pipe), the two taking turns (bench/alternate.sh). The
# formats differ, so it also prints each side's bytes per row, and each side's peak memory
# (maximum resident set, from GNU time). Goal: the tool at 4 times the speed of xxd or
# better at both sizes. The random files lie in the build folder while it runs.
#   bench/hexdump_vs_xxd.sh BUILD_DIR [RUNS]    (RUNS at 1 MiB; 64 MiB takes 5)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-21}
tool="$build/bench/zorvane_hexdump"
work=$(mktemp -d "$build/hexdump_vs_xxd.XXXXXX")
trap 'rm -rf "$work"' EXIT
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is missing" >&2; exit 2; }
verdict=met
for mib in 1 64; do
    head -c $((mib * 1048576)) /dev/urandom >"$work/data.bin"
    n=$runs
    [ "$mib" -eq 1 ] || n=5
    result=$(bash "$here/alternate.sh" "$n" xxd "xxd '$work/data.bin' | cat" \
        FormatHexDump "'$tool' '$work/data.bin' | cat")
    echo "$mib MiB of random bytes, each whole program writing into a pipe:"
    echo "$result" | sed '$d'
    read -r _ ratio _ _ < <(echo "$result" | tail -1)
    rows=$((mib * 65536))
    for side in xxd "$tool"; do
        bytes=$("$side" "$work/data.bin" | wc -c)
        kb=$(/usr/bin/time -f %M "$side" "$work/data.bin" 2>&1 >/dev/null | tail -1)
        awk -v s="$(basename "$side")" -v b="$bytes" -v k="$kb" -v r="$rows" \
            'BEGIN { printf "  %-28s %5.1f bytes per row, peak %6d KiB\n", s, b / r, k }'
    done
    awk -v r="$ratio" -v m="$mib" 'BEGIN { printf "FormatHexDump at %.2fx the speed of xxd at %d MiB (goal 4x or better): %s\n", r, m, (r >= 4 ? "met" : "NOT MET") }'
    awk -v r="$ratio" 'BEGIN { exit !(r >= 4) }' || verdict="NOT MET"
    rm -f "$work/data.bin"
done
echo "both sizes: $verdict"
