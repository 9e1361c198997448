#!/usr/bin/env bash
# Times two shell commands as whole runs, taking turns (A B A B ...), so a change in the
# machine's load falls on both sides alike. Prints each side's wall time as a median with
# its range, and the ratio A/B pair by pair as a median with its range.
#   bench/alternate.sh RUNS 'LABEL A' 'COMMAND A' 'LABEL B' 'COMMAND B'
# The commands run in this shell (eval), so a pipeline costs what it costs and nothing more.
# The last line is machine-readable: "ratio MEDIAN MIN MAX" (A over B).
set -eu
runs=${1:?runs}
label_a=${2:?label}
command_a=${3:?command}
label_b=${4:?label}
command_b=${5:?command}

now_us() { echo "${EPOCHREALTIME/./}"; }
# Sets elapsed to the command's wall time in microseconds; what it prints is thrown away.
time_once() {
    local start end
    start=$(now_us)
    eval "$1" >/dev/null
    end=$(now_us)
    elapsed=$((end - start))
}
# What a list of numbers comes to: median, minimum, maximum.
summary() { sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s %s %s\n", m, v[1], v[NR] }'; }

eval "$command_a" >/dev/null || { echo "cannot run: $command_a" >&2; exit 2; }  # warm the caches
eval "$command_b" >/dev/null || { echo "cannot run: $command_b" >&2; exit 2; }
a_times=() b_times=() ratios=()
for ((i = 0; i < runs; i++)); do
    time_once "$command_a"
    a=$elapsed
    time_once "$command_b"
    b=$elapsed
    a_times+=("$a") b_times+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
done
read -r am amin amax < <(printf '%s\n' "${a_times[@]}" | summary)
read -r bm bmin bmax < <(printf '%s\n' "${b_times[@]}" | summary)
read -r rm rmin rmax < <(printf '%s\n' "${ratios[@]}" | summary)
awk -v la="$label_a" -v lb="$label_b" -v n="$runs" -v am="$am" -v amin="$amin" -v amax="$amax" \
    -v bm="$bm" -v bmin="$bmin" -v bmax="$bmax" 'BEGIN {
    printf "%d runs of each, taking turns; wall time median (min .. max):\n", n
    printf "  %-28s %9.2f ms (%.2f .. %.2f)\n", la, am / 1000, amin / 1000, amax / 1000
    printf "  %-28s %9.2f ms (%.2f .. %.2f)\n", lb, bm / 1000, bmin / 1000, bmax / 1000
}'
printf '  %s / %s, pair by pair: %.2fx (%.2f .. %.2f)\n' "$label_a" "$label_b" "$rm" "$rmin" "$rmax"
echo "ratio $rm $rmin $rmax"
