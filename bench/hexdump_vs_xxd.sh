#!/usr/bin/env bash
# FormatHexDump against xxd on the same 1 MiB of random bytes, each run as a whole program
# (start, read the file, format, write the text). Prints both times and the ratio.
#   bench/hexdump_vs_xxd.sh BUILD_DIR [RUNS]
set -eu
build=${1:?build directory}
runs=${2:-20}
tool="$build/bench/zorvane_hexdump"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 1048576 /dev/urandom >"$work/data.bin"
"$tool" "$work/data.bin" | head -c 300 >/dev/null || { echo "cannot run $tool" >&2; exit 2; }

time_runs() { # command...
    local start end
    "$@" >/dev/null  # warm the caches
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
    end=$(date +%s%N)
    echo $(((end - start) / runs))
}

xxd_ns=$(time_runs xxd "$work/data.bin")
ours_ns=$(time_runs "$tool" "$work/data.bin")
awk -v x="$xxd_ns" -v o="$ours_ns" 'BEGIN {
    printf "xxd           %8.2f ms per MiB\n", x / 1e6
    printf "FormatHexDump %8.2f ms per MiB (whole program)\n", o / 1e6
    printf "ratio         %8.1f x faster%s\n", x / o, (x / o >= 3 ? "" : "  (below 3x)")
    exit (x / o >= 3 ? 0 : 1)
}'
