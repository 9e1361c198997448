#!/usr/bin/env bash
# The results database's figures, on a private PostgreSQL server on loopback (or the one
# FLEET_BENCH_CONNINFO names, for a database "fleet_bench_*" it may create):
#   bench/fleet/fleet_bench.sh BUILD_DIR [FIGURE...]
# FIGUREs: import history board report upload catchup explain (default: all). Medians with ranges;
# the upload figure takes turns between a run with and a run without the database.
#   import   10 000 records of the whole catalogue by the collector          (< 10 s)
#   history  --history --db --serial over 1 000 000 runs, the whole command   (< 50 ms)
#   board    --board SERIAL over 1 000 000 runs, the whole command            (< 50 ms)
#   report   --fleet-report over 1 000 000 runs                               (< 5 s)
#   upload   a headless run with the uploader against one without             (< 1 %)
#   catchup  the uploader's start over 1 000 records an earlier run left unsent
#   explain  a query over one month reads that month's partitions only
# The million runs are made once (about 8 minutes) and kept while the server lives; set
# KEEP_SERVER=1 to leave the private server running for another call (tests/fleet/pg_server.sh
# stop DIR/server.state ends it). SERVER_CPUS=10,11 pins the private server to those cores (run
# the script itself under taskset for the program's side).
set -euo pipefail
build=$(cd "$1" && pwd)
shift
figures=("$@")
[ ${#figures[@]} -eq 0 ] && figures=(import history board report upload catchup explain)
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/bench/fleet/fleet_bench_tool
exe=$build/src/zorvanetp
work=${FLEET_BENCH_DIR:-/tmp/zorvane-fleet-bench}
mkdir -p "$work"
export PGAPPNAME=fleet_bench

if [ -n "${FLEET_BENCH_CONNINFO:-}" ]; then
    server=$FLEET_BENCH_CONNINFO
else
    state=$work/server.state
    if [ ! -f "$state" ] || ! psql "$(sed -n 's/^CONNINFO=//p' "$state")" -qAtc 'SELECT 1' >/dev/null 2>&1; then
        pin=()
        [ -n "${SERVER_CPUS:-}" ] && pin=(taskset -c "$SERVER_CPUS")
        if [ -n "${KEEP_SERVER:-}" ]; then
            "${pin[@]}" bash "$here/../../tests/fleet/pg_server.sh" start "$state" none
        else
            "${pin[@]}" bash "$here/../../tests/fleet/pg_server.sh" start "$state" $$
            trap 'bash "$here/../../tests/fleet/pg_server.sh" stop "$state"' EXIT
        fi
    fi
    server=$(sed -n 's/^CONNINFO=//p' "$state")
fi
fresh_db() { # name
    psql "$server" -qc "DROP DATABASE IF EXISTS $1 WITH (FORCE)" -c "CREATE DATABASE $1" >/dev/null
    echo "$server dbname=$1"
}
median() { sort -g | awk '{a[NR]=$1} END {printf "median %.3f, min %.3f, max %.3f (%d runs)", a[int((NR+1)/2)], a[1], a[NR], NR}'; }

million=$server" dbname=fleet_bench_million"
ensure_million() {
    local n
    n=$(psql "$million" -qAtc 'SELECT count(*) FROM runs' 2>/dev/null || echo 0)
    if [ "$n" != 1000000 ]; then
        echo "making 1 000 000 runs (once)..."
        million=$(fresh_db fleet_bench_million)
        "$tool" populate "$million" 1000000 | tail -1
    fi
}
# A board with several runs, and its serial.
some_serial() {
    psql "$million" -qAtc "SELECT serial FROM runs WHERE start_time >= '2026-06-01' GROUP BY serial HAVING count(*) > 1 LIMIT 1"
}

for figure in "${figures[@]}"; do
    case $figure in
    import)
        if [ ! -f "$work/records10k/.complete" ]; then
            rm -rf "$work/records10k"
            "$tool" generate "$work/records10k" 10000 17
            touch "$work/records10k/.complete"
        fi
        for i in 1 2 3; do
            db=$(fresh_db fleet_bench_import)
            "$tool" import "$db" "$work/records10k" | sed -n 's/^import: \([0-9.]*\) s$/\1/p'
        done | median | sed 's/^/import of 10 000 records (s): /'
        echo
        ;;
    history | board)
        ensure_million
        serial=$(some_serial)
        if [ "$figure" = history ]; then
            args=(--history --db "$million" --serial "$serial")
        else
            args=(--board "$serial" --db "$million")
        fi
        "$exe" "${args[@]}" | head -3
        for i in $(seq 1 30); do
            s=$(date +%s%N)
            "$exe" "${args[@]}" >/dev/null
            e=$(date +%s%N)
            echo "$(((e - s) / 1000))" | awk '{printf "%.3f\n", $1 / 1000}'
        done | median | sed "s/^/$figure over 1 000 000 runs, whole command (ms): /"
        echo
        ;;
    report)
        ensure_million
        for i in 1 2 3; do
            s=$(date +%s%N)
            "$exe" --fleet-report -o "$work/fleet-million.html" --db "$million"
            e=$(date +%s%N)
            echo "$(((e - s) / 1000000))" | awk '{printf "%.3f\n", $1 / 1000}'
        done | median | sed 's/^/fleet report over 1 000 000 runs (s): /'
        echo "  page: $work/fleet-million.html"
        ;;
    upload)
        db=$(fresh_db fleet_bench_upload)
        "$exe" --db-upgrade --db "$db" >/dev/null
        run=(--headless --sim-default --continue --count 5 --serial SN-BENCH 0 1 2 7 13 14 16)
        rm -rf "$work/upload-with" "$work/upload-without"
        for i in $(seq 1 ${UPLOAD_ROUNDS:-20}); do
            for side in without with; do
                extra=()
                [ $side = with ] && extra=(--db "$db")
                s=$(date +%s%N)
                "$exe" "${run[@]}" --results "$work/upload-$side" "${extra[@]}" >/dev/null || true
                e=$(date +%s%N)
                echo "$side $(((e - s) / 1000))"
            done
        done >"$work/upload.txt"
        for side in without with; do
            printf '%-9s' "$side:"
            awk -v s=$side '$1 == s {printf "%.1f\n", $2 / 1000}' "$work/upload.txt" | median
            echo " ms"
        done
        med() { awk -v s=$1 '$1 == s {print $2}' "$work/upload.txt" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
        echo "$(med without) $(med with)" |
            awk '{printf "upload cost: %+.2f %% of the run (medians)\n", 100 * ($2 - $1) / $1}'
        echo "runs stored: $(psql "$db" -qAtc 'SELECT count(*) FROM runs WHERE NOT interrupted')"
        ;;
    catchup)
        if [ ! -f "$work/records1k/.complete" ]; then
            rm -rf "$work/records1k"
            "$tool" generate "$work/records1k" 1000 17 >/dev/null
            touch "$work/records1k/.complete"
        fi
        for i in $(seq 1 ${CATCHUP_ROUNDS:-5}); do
            db=$(fresh_db fleet_bench_catchup)
            "$tool" catchup "$db" "$work/records1k" | sed -n 's/^catchup: \([0-9.]*\) s$/\1/p'
        done | median | sed 's/^/uploader catch-up of 1 000 left-over records (s): /'
        echo
        ;;
    explain)
        ensure_million
        psql "$million" -qc "EXPLAIN (ANALYZE, COSTS OFF, TIMING OFF, SUMMARY OFF)
            SELECT station, count(*) FROM runs r JOIN tests t
              ON t.run_id = r.run_id AND t.run_start = r.start_time
            WHERE r.start_time >= '2026-06-01 00:00+00' AND r.start_time < '2026-07-01 00:00+00'
              AND t.run_start >= '2026-06-01 00:00+00' AND t.run_start < '2026-07-01 00:00+00'
              AND t.result <> 0
            GROUP BY station"
        ;;
    *)
        echo "unknown figure $figure" >&2
        exit 64
        ;;
    esac
done
