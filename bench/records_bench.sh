#!/usr/bin/env bash
# What the run record costs and how fast the history reads:
#  1. the headless demonstration list (the catalogue without entry 4) run alternately with
#     and without its record; the median wall times, and the time the run itself spent on
#     its record (from the report), each as a share of the run (target: under 2 %);
#  2. --history over 10 000 records against cat of the same files, alternating (target: the
#     history within 1.3 times the reading of the files), with each line's members in the
#     program's order and in a shuffled one.
#   bench/records_bench.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-7}
top=$(cd "$(dirname "$0")/.." && pwd)
exe=$build/src/zorvanetp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME=$work/data
cd "$work"
# The demonstration plan: every test but entry 4, with the sample DSP program.
common=(--headless --plan "$top/data/demo-run.plan" --results "$work/results")
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
with=() without=() shares=()
for i in $(seq "$runs"); do
    t0=$(now)
    "$exe" "${common[@]}" --report "$work/report.json" >/dev/null
    t1=$(now)
    "$exe" "${common[@]}" --no-record >/dev/null
    t2=$(now)
    with+=("$(calc "$t1 - $t0")")
    without+=("$(calc "$t2 - $t1")")
    spent=$(grep -o '"recordSeconds": [0-9.]*' "$work/report.json" | grep -o '[0-9.]*$')
    shares+=("$(calc "100 * $spent / ($t1 - $t0)")")
done
w=$(printf '%s\n' "${with[@]}" | median)
wo=$(printf '%s\n' "${without[@]}" | median)
share=$(printf '%s\n' "${shares[@]}" | median)
printf 'catalogue without entry 4, %d runs each way (median wall seconds)\n' "$runs"
printf '  with record      %.3f s\n  without record   %.3f s\n' "$w" "$wo"
printf '  difference       %+.2f %% of the run\n' "$(calc "100 * ($w - $wo) / $wo")"
printf '  record work      %.3f %% of the run (time the worker spent on the record)\n' "$share"

# 10 000 records: copies of the last real record under names of their own, once with each
# line's members in the program's order and once in a shuffled order (bench/record_copies.py).
record=$(ls "$work"/results/*.jsonl | head -1)
python3 "$top/bench/record_copies.py" "$record" "$work/own" 10000
python3 "$top/bench/record_copies.py" "$record" "$work/shuffled" 10000 --shuffle 37
spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f (%.3f-%.3f)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }
for order in own shuffled; do
    many=$work/$order
    "$exe" --history --results "$many" >/dev/null  # the files into the page cache
    lines=$("$exe" --history --results "$many" | wc -l)
    history=() reading=() ratios=()
    for i in $(seq 11); do
        t0=$(now)
        "$exe" --history --results "$many" >/dev/null
        t1=$(now)
        cat "$many"/*.jsonl >/dev/null
        t2=$(now)
        history+=("$(calc "$t1 - $t0")")
        reading+=("$(calc "$t2 - $t1")")
        ratios+=("$(calc "($t1 - $t0) / ($t2 - $t1)")")
    done
    printf -- '--history over %d records (%s bytes each, members in the %s order), 11 runs alternating with cat, median (min-max)\n' \
        "$lines" "$(wc -c <"$many/$(ls "$many" | head -1)")" "$([ $order = own ] && echo "program's" || echo shuffled)"
    printf '  --history        %s s\n' "$(printf '%s\n' "${history[@]}" | spread)"
    printf '  cat              %s s\n' "$(printf '%s\n' "${reading[@]}" | spread)"
    printf '  history / cat    %s (target: at most 1.3)\n' "$(printf '%s\n' "${ratios[@]}" | spread)"
done
