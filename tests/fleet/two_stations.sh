#!/usr/bin/env bash
# Two stations and a collector, end to end, on a private PostgreSQL server:
#   two_stations.sh LINUX_ZORVANETP [WINDOWS_ZORVANETP_EXE]
# (WINE names the Wine loader, default wine; WINEPREFIX and the like come from the caller.)
# The Linux station uploads its run as it runs. The other station writes its record into a
# shared folder that the collector imports: the Windows program under Wine when its path is
# given (tools/build-windows.sh passes it, with its Wine prefix in the environment), else the
# Linux program standing in for it. Then --board shows the board's life across both, and the
# fleet report opens in Chromium.
set -uo pipefail
exe=$1
windows_exe=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/checks.sh"

state=$work/pg.state
bash "$here/pg_server.sh" start "$state" $$ || exit 1
trap 'bash "$here/pg_server.sh" stop "$state"; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
db="$(sed -n 's/^CONNINFO=//p' "$state") dbname=postgres"
serial=SN-E2E-$$

"$exe" --db-upgrade --db "$db" >"$work/upgrade.txt" 2>&1
check "--db-upgrade applies the schema" grep -q '^applied 0001_schema' "$work/upgrade.txt"

# The Linux station: uploads as it runs.
"$exe" --headless --sim-default --continue --results "$work/linux" --serial "$serial" \
    --station LINUX-1 --operator 山田 --db "$db" 0 14 >"$work/linux.txt" 2>&1
check "the Linux station's run is in the database when it ends" \
    test "$("$exe" --history --db "$db" --station LINUX-1 | wc -l)" -eq 1

# The station on the shared folder.
mkdir -p "$work/share"
if [ -n "$windows_exe" ]; then
    # Wine shows the Linux file system as drive Z:.
    share="Z:$(printf '%s' "$work/share" | tr / '\\')"
    (cd "$(dirname "$windows_exe")" && ${WINE:-wine} "$windows_exe" --headless --continue \
        --results "$share" --serial "$serial" --station WIN-1 --operator 佐藤 0 14) \
        >"$work/windows.txt" 2>&1
    station=WIN-1
else
    "$exe" --headless --sim-default --continue --results "$work/share" --serial "$serial" \
        --station FOLDER-1 --operator 佐藤 0 14 >"$work/windows.txt" 2>&1
    station=FOLDER-1
fi
check "the folder station wrote its record" test "$(ls "$work/share"/*.jsonl | wc -l)" -eq 1
"$exe" --sync --results "$work/share" --db "$db" >"$work/sync.txt" 2>&1
check "the collector imports the folder's run" grep -q '1 records read, 1 new runs' "$work/sync.txt"
"$exe" --sync --results "$work/share" --db "$db" >"$work/sync2.txt" 2>&1
check "a second import stores nothing again" grep -q '0 new runs, 0 new test lines' "$work/sync2.txt"

"$exe" --board "$serial" --db "$db" >"$work/board.txt" 2>&1
check "--board shows the board's two runs" grep -q "^$serial: 2 runs on 2 stations" "$work/board.txt"
check "--board names both stations" bash -c "grep -q \$'\tLINUX-1\t' '$work/board.txt' && grep -q \$'\t$station\t' '$work/board.txt'"

"$exe" --fleet-report -o "$work/fleet.html" --db "$db" >"$work/report.txt" 2>&1
check "--fleet-report writes the page" test -s "$work/fleet.html"
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync "--user-data-dir=$work/chromium"
       --enable-logging=stderr --v=0)
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
/usr/bin/chromium "${flags[@]}" --dump-dom "file://$work/fleet.html" >"$work/dom.html" 2>"$work/chromium.log"
check "the report opens in Chromium with its plots" grep -q 'id="pareto-chart"' "$work/dom.html"
check "no console errors" bash -c "! grep -q CONSOLE '$work/chromium.log'"
/usr/bin/chromium "${flags[@]}" --window-size=1000,2200 --screenshot="$work/fleet.png" \
    "file://$work/fleet.html" >/dev/null 2>&1
check "a screenshot of the report" test -s "$work/fleet.png"
[ -n "${KEEP:-}" ] && echo "report and screenshot: $work/fleet.html $work/fleet.png"
[ $fail -eq 0 ] || { cat "$work/board.txt" "$work/sync.txt" "$work/linux.txt" "$work/windows.txt"; }
exit $fail
