#!/usr/bin/env bash
# The results database's figures, on a private PostgreSQL server on loopback (or the one
# FLEET_BENCH_CONNINFO names, for a database "fleet_bench_*" it may create):
#   bench/fleet/fleet_bench.sh BUILD_DIR [FIGURE...]
# FIGUREs: import history board series report check summaries upload catchup explain (default:
# all).
# Medians with ranges;
# the upload figure takes turns between a run with and a run without the database.
#   import   10 000 format 3 records of the whole catalogue, with their measurements, by the
#            collector                                                       (< 5 s)
#   history  --history --db --serial over 1 000 000 runs, the whole command   (< 50 ms)
#   board    --board SERIAL over 1 000 000 runs, the whole command            (< 50 ms)
#   series   one measurement of one test over 1 000 000 runs, the report's queries for its
#            chart (limits, moments, the latest points and their look-back)   (< 50 ms)
#   report   --fleet-report over the whole database and over one month, at each size of
#            REPORT_SIZES (default 1000000; e.g. "1000000 3000000")            (< 5 s, < 2 s)
#   check    --fleet-check over one day of 1 000 000 runs                      (< 1 s)
#   summaries the import of 10 000 records with the database's summaries kept and without
#            them, in turns: what the summaries add to a station's upload       (< 1 %)
#   upload   a headless run with the uploader against one without, wall and CPU time (< 1 %)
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
[ ${#figures[@]} -eq 0 ] && figures=(import history board series report check summaries upload catchup explain)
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
# A database of SIZE runs, made once: its conninfo in $sized.
ensure_size() { # size
    local n name=fleet_bench_$1
    [ "$1" = 1000000 ] && name=fleet_bench_million
    sized=$server" dbname=$name"
    n=$(psql "$sized" -qAtc 'SELECT count(*) FROM runs' 2>/dev/null || echo 0)
    if [ "$n" != "$1" ]; then
        echo "making $1 runs (once)..."
        sized=$(fresh_db "$name")
        "$tool" populate "$sized" "$1" | tail -1
    fi
}
ensure_million() {
    ensure_size 1000000
    million=$sized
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
    series)
        ensure_million
        # A check point of the external loop, in every run of the million.
        "$tool" series "$million" 5 A/D1.pixel128 30
        echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
        ;;
    report)
        for size in ${REPORT_SIZES:-1000000}; do
            ensure_size "$size"
            for period in whole month; do
                range=()
                [ $period = month ] && range=(--since 2026-06-01 --until 2026-07-01)
                for i in $(seq 1 ${REPORT_ROUNDS:-5}); do
                    s=$(date +%s%N)
                    "$exe" --fleet-report -o "$work/fleet-$size.html" --db "$sized" --time-zone UTC "${range[@]}"
                    e=$(date +%s%N)
                    echo "$(((e - s) / 1000000))" | awk '{printf "%.3f\n", $1 / 1000}'
                done | median | sed "s/^/fleet report over $size runs, $period (s): /"
                echo
            done
        done
        echo "  page: $work/fleet-$size.html; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
        ;;
    check)
        ensure_million
        for i in $(seq 1 ${REPORT_ROUNDS:-5}); do
            s=$(date +%s%N)
            "$exe" --fleet-check --since 2026-06-01 --until 2026-06-02 --time-zone UTC --db "$million" >/dev/null || true
            e=$(date +%s%N)
            echo "$(((e - s) / 1000000))" | awk '{printf "%.3f\n", $1 / 1000}'
        done | median | sed 's/^/fleet check over one day of 1 000 000 runs (s): /'
        echo
        ;;
    summaries)
        if [ ! -f "$work/records10k/.complete" ]; then
            rm -rf "$work/records10k"
            "$tool" generate "$work/records10k" 10000 17
            touch "$work/records10k/.complete"
        fi
        for i in $(seq 1 ${SUMMARY_ROUNDS:-5}); do
            order=(with without)
            [ $((i % 2)) -eq 0 ] && order=(without with)
            for side in "${order[@]}"; do
                db=$(fresh_db fleet_bench_summaries)
                "$exe" --db-upgrade --db "$db" >/dev/null
                [ $side = without ] && psql "$db" -qc "ALTER TABLE runs DISABLE TRIGGER runs_yield;
                    ALTER TABLE runs DISABLE TRIGGER runs_yield_closed;
                    ALTER TABLE tests DISABLE TRIGGER tests_failing;
                    ALTER TABLE converter_fits DISABLE TRIGGER converter_fits_measurements;
                    ALTER TABLE measurements DISABLE TRIGGER measurements_hours"
                echo "$side $("$tool" import "$db" "$work/records10k" | sed -n 's/^import: \([0-9.]*\) s$/\1/p')"
            done
        done >"$work/summaries.txt"
        for side in with without; do
            awk -v s=$side '$1 == s {print $2}' "$work/summaries.txt" | median |
                sed "s/^/import of 10 000 records, summaries $side (s): /"
            echo
        done
        awk '{v[$1] = v[$1] " " $2} END {print "  rounds:" v["with"] " |" v["without"]}' "$work/summaries.txt"
        ;;
    upload)
        db=$(fresh_db fleet_bench_upload)
        "$exe" --db-upgrade --db "$db" >/dev/null
        run=(--headless --sim-default --continue --count 5 --serial SN-BENCH 0 1 2 7 13 14 16)
        rm -rf "$work/upload-with" "$work/upload-without"
        # Each run's wall time and CPU time (every thread of the program), from perf stat in
        # microseconds, or from GNU time (CPU in 10 ms steps) where perf cannot count.
        timed() { # side command...
            local side=$1 s e
            shift
            if [ -n "$use_perf" ]; then
                perf stat -x, -e task-clock,duration_time,page-faults -o "$work/perf.txt" -- "$@" >/dev/null || true
                awk -F, -v side="$side" '$3 == "task-clock" {cpu = $1} $3 == "duration_time" {wall = $1 / 1e6}
                    $3 == "page-faults" {faults = $1} END {printf "%s %.3f %.3f %d\n", side, wall, cpu, faults}' "$work/perf.txt"
            else
                s=$(date +%s%N)
                /usr/bin/time -f '%U %S' -o "$work/time.txt" "$@" >/dev/null || true
                e=$(date +%s%N)
                awk -v side="$side" -v wall=$(((e - s) / 1000)) '{printf "%s %.3f %.3f 0\n", side, wall / 1000, 1000 * ($1 + $2)}' "$work/time.txt"
            fi
        }
        use_perf=
        perf stat -x, -e task-clock,duration_time,page-faults -o /dev/null -- true >/dev/null 2>&1 && use_perf=1
        rounds=${UPLOAD_ROUNDS:-60}
        for i in $(seq 1 "$rounds"); do
            # Sides take turns going first, so neither always follows the other.
            order=(without with)
            [ $((i % 2)) -eq 0 ] && order=(with without)
            for side in "${order[@]}"; do
                extra=()
                [ $side = with ] && extra=(--db "$db")
                timed $side "$exe" "${run[@]}" --results "$work/upload-$side" "${extra[@]}"
            done
        done >"$work/upload.txt"
        # Per measure: each side's median and range, the cost as the difference of the medians,
        # and the median of the rounds' own differences with its 95 % interval (order
        # statistics of the sign test), which says whether 1 % can be told from noise.
        for measure in wall cpu; do
            awk -v m=$measure -v rounds="$rounds" '
                function median(a, n,   t) { sortn(a, n); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
                function sortn(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
                { v = m == "wall" ? $2 : $3; if ($1 == "with") w[++nw] = v; else o[++no] = v
                  r = int((NR - 1) / 2) + 1; if ($1 == "with") rw[r] = v; else ro[r] = v }
                END {
                    for (i = 1; i <= no; i++) oc[i] = o[i]; for (i = 1; i <= nw; i++) wc[i] = w[i]
                    mo = median(oc, no); mw = median(wc, nw)
                    sortn(o, no); sortn(w, nw)
                    printf "%s time (ms): without median %.1f, min %.1f, max %.1f; with median %.1f, min %.1f, max %.1f (%d runs each)\n", m, mo, o[1], o[no], mw, w[1], w[nw], no
                    n = 0; for (r in ro) if (r in rw) d[++n] = 100 * (rw[r] - ro[r]) / ro[r]
                    md = median(d, n); k = int(n / 2 - 0.98 * sqrt(n)); if (k < 1) k = 1
                    printf "  upload cost (%s): %+.2f %% (medians); rounds paired: median %+.2f %%, 95 %% interval %+.2f .. %+.2f %% (%d rounds)\n", m, 100 * (mw - mo) / mo, md, d[k], d[n + 1 - k], n
                }' "$work/upload.txt"
        done
        # The run's working buffers are tens of MB: how often the allocator hands back fresh
        # pages (which the other threads of the program sway) shows in the time.
        [ -n "$use_perf" ] && for side in without with; do
            awk -v s=$side '$1 == s {print $4}' "$work/upload.txt" | sort -n |
                awk -v s=$side '{a[NR] = $1} END {printf "page faults %s: median %d, min %d, max %d\n", s, a[int((NR + 1) / 2)], a[1], a[NR]}'
        done
        echo "runs stored: $(psql "$db" -qAtc 'SELECT count(*) FROM runs WHERE NOT interrupted')"
        echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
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
        echo "; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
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
