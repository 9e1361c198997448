#!/usr/bin/env bash
# A headless reset run (entry 14 on the simulated board) ends when its work is done: its
# wall time against its CPU time plus a process start (/bin/true), per round, as a median
# with its range; without a run record and with one (whose write waits for the disk).
# Goal: at most 1.5 times.
#   bench/headless_reset.sh BUILD_DIR [RUNS]
set -eu
build=$(cd "${1:?build directory}" && pwd)
runs=${2:-21}
exe=$build/src/zorvanetp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
cd "$work"
for record in --no-record "--results $work/results"; do
    # shellcheck disable=SC2086
    out=$("$build/bench/zorvane_wall_over_cpu" "$runs" "$exe" --headless $record 14)
    echo "$out" | sed '$d'
    read -r _ ratio _ _ < <(echo "$out" | tail -1)
    awk -v r="$ratio" 'BEGIN { printf "  goal at most 1.5x: %s\n", (r <= 1.5 ? "met" : "NOT MET") }'
done
