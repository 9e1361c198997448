#!/usr/bin/env bash
# The Windows program as a station and a collector of the fleet, under Wine, against a private
# PostgreSQL server that takes TLS connections only (so every connection that works is one
# with sslmode=require over the OpenSSL beside the program):
#   windows_station.sh LINUX_ZORVANETP WINDOWS_ZORVANETP_EXE STATION_NAME
# WINE names the Wine loader (default wine); WINEPREFIX and the like come from the caller.
# The program's folder holds libpq.dll and OpenSSL's DLLs. Checks: upload as a run runs; the
# server away, then back; the program killed (SIGKILL) in the middle of an upload and started
# again (nothing lost, nothing twice); --sync of a folder; --board across a Linux station and
# this one; with HISTORY_CHECK (tests/windows/history_database_check.cpp), 実行履歴's switch to
# the database.
set -uo pipefail
linux=$1
exe=$2
name=$3
wine=${WINE:-wine}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/checks.sh"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
# The program as an operator starts it: from its own folder.
station() { (cd "$(dirname "$exe")" && exec "$wine" "$exe" "$@"); }

state=$work/pg.state
PG_SERVER_SSL=1 bash "$here/pg_server.sh" start "$state" $$ || exit 1
trap 'bash "$here/pg_server.sh" stop "$state"; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
db="$(sed -n 's/^CONNINFO=//p' "$state") sslmode=require"
psql() {
    "$(sed -n 's/^BINDIR=//p' "$state")/psql" "$db" -Atc "$1"
}
serial=SN-WIN-$name-$$
results=$work/results
mkdir -p "$results"

station --db-upgrade --db "$db" >"$work/upgrade.txt" 2>&1
check "$name: --db-upgrade over TLS applies the schema" grep -q '^applied 0001_schema' "$work/upgrade.txt"
station --history --db "${db/sslmode=require/sslmode=disable}" >"$work/plain.txt" 2>&1
check "$name: without TLS the server refuses (so the rest is over TLS)" grep -q 'no encryption' "$work/plain.txt"

# A run that uploads as it runs: its lines are in the database when it ends.
station --headless --results "$(winpath "$results")" --serial "$serial" \
    --station "$name" --db "$db" --count 5 リセット >"$work/run1.txt" 2>&1
check "$name: the run ends as ever (exit $?)" grep -q '^正常終了' "$work/run1.txt"
check "$name: its run is in the database" test "$(psql "SELECT count(*) FROM runs WHERE station = '$name'")" -eq 1
lines=$(cat "$results"/*.jsonl | wc -l)
check "$name: every test line of the record is there" \
    test "$(psql "SELECT count(*) FROM tests t JOIN runs r ON r.run_id = t.run_id WHERE r.station = '$name'")" -eq $((lines - 2))

# The server away: the run goes on, says so once, keeps its record; back, the next run sends both.
bash "$here/pg_server.sh" pause "$state"
station --headless --results "$(winpath "$results")" --serial "$serial" --station "$name" \
    --db "$db" リセット >"$work/away.txt" 2>"$work/away.err"
check "$name: with the server away the run ends 正常終了" grep -q '^正常終了' "$work/away.txt"
check "$name: and says once that the database cannot be reached" \
    test "$(grep -c 'cannot be reached' "$work/away.err")" -eq 1
bash "$here/pg_server.sh" resume "$state"
# A run's own lines go first and a start sends what earlier runs left beside them: the waiting
# run is in after a start or a few (each a run of its own).
for ((starts = 1; starts <= 10; ++starts)); do
    station --headless --results "$(winpath "$results")" --serial "$serial" --station "$name" \
        --db "$db" リセット >"$work/back.txt" 2>&1
    [ "$(psql "SELECT count(*) FROM runs WHERE station = '$name'")" -eq "$(ls "$results"/*.jsonl | wc -l)" ] && break
done
check "$name: back, the waiting run goes too (after $starts starts)" test "$starts" -le 10

# Killed in the middle of an upload: a long run, killed once its first lines are in.
killed=$work/killed
mkdir -p "$killed"
# The program itself in the background (exec: $! is its process, not a shell around it).
(cd "$(dirname "$exe")" && exec "$wine" "$exe" --headless --count 5000 --results "$(winpath "$killed")" \
    --serial "$serial-K" --station "$name-K" --db "$db" リセット) >"$work/killed.txt" 2>&1 &
pid=$!
for ((i = 0; i < 600; ++i)); do
    [ "$(psql "SELECT count(*) FROM runs WHERE station = '$name-K'")" -gt 0 ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
done
kill -KILL $pid 2>/dev/null
wait $pid 2>/dev/null
before=$(psql "SELECT count(*) FROM tests t JOIN runs r ON r.run_id = t.run_id WHERE r.station = '$name-K'")
# Each start sends at least a batch of what earlier runs left before its own run ends, the
# rest at the next start: short runs, until the database holds every test line of the folder.
sent() { psql "SELECT count(*) FROM tests t JOIN runs r ON r.run_id = t.run_id WHERE r.station = '$name-K'"; }
for ((restarts = 1; restarts <= 40; ++restarts)); do
    station --headless --count 1000 --results "$(winpath "$killed")" --serial "$serial-K" \
        --station "$name-K" --db "$db" リセット >"$work/restart.txt" 2>&1
    [ "$(sent)" -eq "$(cat "$killed"/*.jsonl | grep -c '^{"record":"test"')" ] && break
done
after=$(sent)
check "$name: the killed run's record is the one without its closing line" \
    test "$(grep -L '^{"record":"end"' "$killed"/*.jsonl | wc -l)" -eq 1
check "$name: after SIGKILL mid-upload, restarts send the rest ($before, then $after lines after $restarts)" \
    test "$after" -gt "$before" -a "$restarts" -le 40
"$linux" --sync --results "$killed" --db "$db" >"$work/killed-sync.txt" 2>&1
check "$name: nothing was lost (a collector finds nothing new)" grep -q ' 0 new runs, 0 new test lines' "$work/killed-sync.txt"
check "$name: nothing twice" test "$(psql "SELECT count(*) FROM (SELECT run_id, line FROM tests GROUP BY run_id, line HAVING count(*) > 1) d")" -eq 0

# The Windows program as the collector of a shared folder.
share=$work/share
mkdir -p "$share"
"$linux" --headless --sim-default --results "$share" --serial "$serial" --station "$name-LINUX" \
    リセット >"$work/linux.txt" 2>&1
station --sync --results "$(winpath "$share")" --db "$db" >"$work/sync.txt" 2>&1
check "$name: --sync imports the folder's run" grep -q '1 records read, 1 new runs' "$work/sync.txt"
station --sync --results "$(winpath "$share")" --db "$db" >"$work/sync2.txt" 2>&1
check "$name: a second --sync stores nothing again" grep -q '0 new runs, 0 new test lines' "$work/sync2.txt"

# A board across a Linux station (uploading itself) and this one.
"$linux" --headless --sim-default --continue --results "$work/linux-station" --serial "$serial" \
    --station "$name-LINUX2" --db "$db" 0 14 >"$work/linux2.txt" 2>&1
station --board "$serial" --db "$db" >"$work/board.txt" 2>&1
check "$name: --board shows the board's runs on both systems' stations" \
    grep -Eq "^$serial: [0-9]+ runs on 3 stations" "$work/board.txt"
"$linux" --board "$serial" --db "$db" >"$work/board-linux.txt" 2>&1
check "$name: and the Linux program shows the same" cmp -s <(tr -d '\r' <"$work/board.txt") "$work/board-linux.txt"
station --fleet-report -o "$(winpath "$work/fleet.html")" --db "$db" >"$work/report.txt" 2>&1
check "$name: --fleet-report writes the page" grep -q 'id="pareto-chart"' "$work/fleet.html"

# 実行履歴's database switch: this station's folder, then every station's runs from the server.
if [ -n "${HISTORY_CHECK:-}" ]; then
    cp "$HISTORY_CHECK" "$(dirname "$exe")/"
    (cd "$(dirname "$exe")" && exec "$wine" "./$(basename "$HISTORY_CHECK")" "$(winpath "$results")" \
        "$name" "$name-LINUX2" -- --results "$(winpath "$results")" --db "$db") >"$work/history.txt" 2>&1
    check "$name: 実行履歴's database switch lists this station's runs and a Linux station's" test $? -eq 0
fi

[ $fail -eq 0 ] || tail -n 5 "$work"/*.txt "$work"/*.err
exit $fail
