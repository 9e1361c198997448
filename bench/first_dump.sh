#!/usr/bin/env bash
# The first hex dump of 1 MiB in a fresh process: written into the read result window's kept
# store (prepared once the main window is up) and, for comparison, into a fresh string
# (FormatHexDump), the two taking turns, each run a fresh program. Median with its range,
# and the page faults of the dump. Goal: the store's first dump under 0.4 ms.
#   bench/first_dump.sh BUILD_DIR [RUNS]
set -eu
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-21}
tool=$build/bench/zorvane_first_dump
store=() string=() store_faults=() string_faults=()
for ((i = 0; i < runs; i++)); do
    read -r ms _ faults _ < <("$tool" store)
    store+=("$ms") store_faults+=("$faults")
    read -r ms _ faults _ < <("$tool" string)
    string+=("$ms") string_faults+=("$faults")
done
spread() { sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f ms (%.3f .. %.3f)", m, v[1], v[NR] }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
s=$(printf '%s\n' "${store[@]}" | spread)
printf 'first dump of 1 MiB in a fresh process, %d runs each, taking turns:\n' "$runs"
printf '  into the kept store    %s, %s page faults\n' "$s" "$(printf '%s\n' "${store_faults[@]}" | median)"
printf '  into a fresh string    %s, %s page faults\n' "$(printf '%s\n' "${string[@]}" | spread)" \
    "$(printf '%s\n' "${string_faults[@]}" | median)"
m=$(printf '%s\n' "${store[@]}" | median)
awk -v m="$m" 'BEGIN { printf "the kept store'"'"'s first dump under 0.4 ms: %s\n", (m < 0.4 ? "met" : "NOT MET") }'
