#!/usr/bin/env bash
# FormatHexDump against xxd on the same 1 MiB of random bytes. Each side runs as a whole
# program (start, read the file, format 65 536 rows of 16 bytes, write the text to a pipe),
# the two alternating run by run so that a change in the machine's load falls on both.
# The formats differ, so besides the time per MiB of input it prints each side's bytes per
# row and the time per MiB of text written, and each side's peak memory (maximum resident
# set, from GNU time).
#   bench/hexdump_vs_xxd.sh BUILD_DIR [RUNS]
set -eu
build=${1:?build directory}
runs=${2:-20}
tool="$build/bench/zorvane_hexdump"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 1048576 /dev/urandom >"$work/data.bin"
for side in xxd "$tool"; do
    "$side" "$work/data.bin" >"$work/out" || { echo "cannot run $side" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is missing" >&2; exit 2; }

ns_now() { date +%s%N; }
xxd_ns=0
ours_ns=0
"$tool" "$work/data.bin" >/dev/null  # warm the caches
xxd "$work/data.bin" >/dev/null
for ((i = 0; i < runs; i++)); do
    start=$(ns_now); xxd "$work/data.bin" | cat >/dev/null; end=$(ns_now)
    xxd_ns=$((xxd_ns + end - start))
    start=$(ns_now); "$tool" "$work/data.bin" | cat >/dev/null; end=$(ns_now)
    ours_ns=$((ours_ns + end - start))
done
xxd_bytes=$(xxd "$work/data.bin" | wc -c)
ours_bytes=$("$tool" "$work/data.bin" | wc -c)
xxd_kb=$(/usr/bin/time -f %M xxd "$work/data.bin" 2>&1 >/dev/null | tail -1)
ours_kb=$(/usr/bin/time -f %M "$tool" "$work/data.bin" 2>&1 >/dev/null | tail -1)
awk -v x="$xxd_ns" -v o="$ours_ns" -v n="$runs" -v xb="$xxd_bytes" -v ob="$ours_bytes" \
    -v xk="$xxd_kb" -v ok="$ours_kb" 'BEGIN {
    rows = 65536
    xm = x / n / 1e6; om = o / n / 1e6
    printf "1 MiB of random bytes, %d alternating runs of each whole program:\n", n
    printf "xxd           %7.2f ms per MiB in, %5.1f bytes per row, %7.2f ms per MiB out, peak %6d KiB\n", xm, xb / rows, xm / (xb / 1048576), xk
    printf "FormatHexDump %7.2f ms per MiB in, %5.1f bytes per row, %7.2f ms per MiB out, peak %6d KiB\n", om, ob / rows, om / (ob / 1048576), ok
    printf "ratio         %7.2fx per MiB in, %.2fx per MiB of text written\n", xm / om, (xm / (xb / 1048576)) / (om / (ob / 1048576))
}'
