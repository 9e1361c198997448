#!/usr/bin/env bash
# The read result window's first opening (the 1 MiB dump formatted, the window shown with it
# and painted once), each run a fresh program so that every figure is a first opening, on
# the offscreen platform and on a real X server (Xvfb, xcb) in turns. Median with its range.
# Goal: under 20 ms on both.
#   bench/read_result_first_opening.sh BUILD_DIR [RUNS]
set -eu
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-11}
bench=$build/bench/zorvane_bench_memory
work=$(mktemp -d)
# Xvfb picks a free display itself and names it once it listens.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 2; }
display=":$(cat "$work/display")"
once() { # platform
    DISPLAY=$display QT_QPA_PLATFORM=$1 "$bench" --benchmark_filter=FirstOpening 2>/dev/null |
        sed -n 's/^read result window, first opening.*: \([0-9.]*\) ms$/\1/p'
}
offscreen=() xcb=()
for ((i = 0; i < runs; i++)); do
    offscreen+=("$(once offscreen)")
    xcb+=("$(once xcb)")
done
for platform in offscreen xcb; do
    eval "values=(\"\${$platform[@]}\")"
    printf '%s\n' "${values[@]}" | sort -g | awk -v p="$platform" -v n="$runs" '{ v[NR] = $1 } END {
        if (NR != n) { printf "%s: %d of %d runs gave no figure\n", p, n - NR, n; exit 1 }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "read result window, first opening (%s), %d runs: %.2f ms (%.2f .. %.2f); goal under 20 ms: %s\n",
            p, NR, m, v[1], v[NR], (m < 20 ? "met" : "NOT MET") }'
done
