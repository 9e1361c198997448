#!/usr/bin/env bash
# The results database as a service, through the built program, on private servers:
#   services.sh ZORVANETP
# a refused login, TLS (require and verify-full with a CA made here), the collector riding out
# a server that goes away, a streaming hot standby made with pg_basebackup -R, and the systemd
# units. Every server is stopped and removed when the script ends, however it ends.
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
units=$here/../../packaging/systemd
. "$here/../support/checks.sh"

state=$work/pg.state
standby=
cleanup() {
    if [ -n "$standby" ] && [ -f "$standby/data/postmaster.pid" ]; then
        "${as_server[@]}" "$bindir/pg_ctl" -D "$standby/data" -m immediate -w -t 10 stop >/dev/null 2>&1 ||
            kill -KILL "$(head -1 "$standby/data/postmaster.pid")" 2>/dev/null
    fi
    [ -n "$standby" ] && rm -rf "$standby"
    bash "$here/pg_server.sh" stop "$state"
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
bash "$here/pg_server.sh" start "$state" $$ || exit 1
dir=$(sed -n 's/^DIR=//p' "$state")
bindir=$(sed -n 's/^BINDIR=//p' "$state")
port=$(sed -n 's/^PORT=//p' "$state")
as_server=()
[ "$(id -u)" -eq 0 ] && as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
admin="host=127.0.0.1 port=$port user=postgres"
sql() { "$bindir/psql" -X -q -t -A -v ON_ERROR_STOP=1 "$admin dbname=${2:-fleet}" -c "$1"; }
server_ctl() { # start|stop|reload
    "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir -c fsync=off" \
        "$1" >/dev/null
}
# Until the file holds the text (the program's own line, not the clock, ends the wait).
wait_for_line() { # file, text
    for _ in $(seq 1 300); do
        grep -q -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

sql "CREATE DATABASE fleet" postgres
db="$admin dbname=fleet"
"$exe" --db-upgrade --db "$db" >"$work/upgrade.txt" 2>&1
check "the schema is applied" grep -q '^applied 0003_rights' "$work/upgrade.txt"

# Logins with passwords, over TLS only for one of them.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=ZorvaneTP test CA" \
    -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout "$dir/data/server.key" \
    -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$work/san.ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
    -CAcreateserial -days 2 -extfile "$work/san.ext" -out "$dir/data/server.crt" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Another CA" \
    -keyout "$work/other.key" -out "$work/other.crt" 2>/dev/null
chmod 600 "$dir/data/server.key"
[ ${#as_server[@]} -gt 0 ] && chown nobody:nogroup "$dir/data/server.key" "$dir/data/server.crt"
printf "ssl = on\nssl_cert_file = 'server.crt'\nssl_key_file = 'server.key'\npassword_encryption = scram-sha-256\n" \
    >>"$dir/data/postgresql.conf"
{
    echo "hostssl all tls1 127.0.0.1/32 scram-sha-256"
    echo "host    all tls1 127.0.0.1/32 reject"
    echo "host    all st1  127.0.0.1/32 scram-sha-256"
    cat "$dir/data/pg_hba.conf"
} >"$work/hba" && cat "$work/hba" >"$dir/data/pg_hba.conf"
server_ctl restart
sql "CREATE ROLE st1 LOGIN PASSWORD 'Right Pass 1' IN ROLE zorvane_station;
     CREATE ROLE tls1 LOGIN PASSWORD 'Tls Pass 2' IN ROLE zorvane_reader"

"$exe" --history --db "host=127.0.0.1 port=$port dbname=fleet user=st1 password='Wrong Tail42'" \
    >"$work/auth.txt" 2>&1
status=$?
check "a wrong password exits 69" test $status -eq 69
check "a wrong password says authentication failed and names the user" \
    grep -q 'authentication failed for user "st1"' "$work/auth.txt"
check "a wrong password is no server that cannot be reached" bash -c "! grep -q 'could not be reached' '$work/auth.txt'"
check "no word of the password is shown" bash -c "! grep -q -e Wrong -e Tail42 '$work/auth.txt'"
check "every line of it is the program's" bash -c "! grep -v '^zorvanetp: ' '$work/auth.txt'"

printf '127.0.0.1:%s:fleet:tls1:Tls Pass 2\nlocalhost:%s:fleet:tls1:Tls Pass 2\n' "$port" "$port" >"$work/pgpass"
chmod 600 "$work/pgpass"
tls() { # conninfo options...
    PGPASSFILE=$work/pgpass "$exe" --history --db "port=$port dbname=fleet user=tls1 $*" \
        >"$work/tls.txt" 2>&1
}
check "sslmode=require connects" tls host=127.0.0.1 sslmode=require
check "sslmode=verify-full with the line's CA connects" \
    tls host=localhost sslmode=verify-full "sslrootcert=$work/ca.crt"
tls host=localhost sslmode=verify-full "sslrootcert=$work/other.crt"
check "verify-full refuses a server of another CA" test $? -eq 69
check "...and says why on one line" grep -q '^zorvanetp: .*certificate' "$work/tls.txt"
tls host=127.0.0.1 sslmode=disable
check "the TLS login is refused without TLS" test $? -eq 69

# The collector as a service: the server away at its start and once more later.
mkdir -p "$work/share"
"$exe" --headless --sim-default --continue --results "$work/share" --serial SN-SVC-1 \
    --station FOLDER-1 --operator 佐藤 0 14 >"$work/run.txt" 2>&1
server_ctl stop
"$exe" --sync --watch 1 --results "$work/share" --db "$db" >"$work/watch.out" 2>"$work/watch.err" &
collector=$!
check "the collector says the database is away" wait_for_line "$work/watch.err" 'trying again every 1 s'
server_ctl start
check "the collector says it is back" wait_for_line "$work/watch.err" 'is back'
check "the collector imports the folder once it is back" wait_for_line "$work/watch.out" '1 new runs'
server_ctl stop
"$exe" --headless --sim-default --continue --results "$work/share" --serial SN-SVC-2 \
    --station FOLDER-1 --operator 佐藤 0 14 >"$work/run2.txt" 2>&1
check "a second outage is said again" bash -c "for i in \$(seq 1 300); do [ \$(grep -c 'trying again' '$work/watch.err') -ge 2 ] && exit 0; sleep 0.1; done; exit 1"
server_ctl start
check "the run of the outage arrives" bash -c "for i in \$(seq 1 300); do [ \$(grep -c '1 new runs' '$work/watch.out') -ge 2 ] && exit 0; sleep 0.1; done; exit 1"
kill -TERM $collector
wait $collector
check "SIGTERM ends the collector with 0" test $? -eq 0
check "each outage is said once and each return once" \
    test "$(grep -c 'trying again' "$work/watch.err") $(grep -c 'is back' "$work/watch.err")" = "2 2"
check "the collector's every line is the program's" bash -c "! grep -v '^zorvanetp: ' '$work/watch.err'"

# A streaming hot standby made with pg_basebackup -R.
standby=$(mktemp -d /tmp/zorvane-standby.XXXXXX)
chmod 755 "$standby"
mkdir -m 700 "$standby/data"
[ ${#as_server[@]} -gt 0 ] && chown nobody:nogroup "$standby" "$standby/data"
"${as_server[@]}" "$bindir/pg_basebackup" -h 127.0.0.1 -p "$port" -U postgres -D "$standby/data" -R --checkpoint=fast \
    -X stream >"$work/basebackup.txt" 2>&1
check "pg_basebackup -R makes the standby" test -f "$standby/data/standby.signal"
standby_port=$((port + 1))
"${as_server[@]}" "$bindir/pg_ctl" -D "$standby/data" -l "$standby/server.log" -w -t 30 \
    -o "-p $standby_port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$standby -c hot_standby=on" \
    start >/dev/null
replica="host=127.0.0.1 port=$standby_port user=postgres dbname=fleet"
lsn=$(sql "SELECT pg_current_wal_lsn()")
check "the standby replays the primary" bash -c "for i in \$(seq 1 300); do [ \"\$('$bindir/psql' -X -t -A '$replica' -c \"SELECT pg_last_wal_replay_lsn() >= '$lsn'\")\" = t ] && exit 0; sleep 0.1; done; exit 1"
"$exe" --history --db "$db" >"$work/history.primary"
"$exe" --history --db "$replica" >"$work/history.replica" 2>&1
check "--history --db on the standby answers as the primary" cmp -s "$work/history.primary" "$work/history.replica"
"$exe" --board SN-SVC-1 --db "$replica" >"$work/board.txt" 2>&1
check "--board on the standby" grep -q '^SN-SVC-1: 1 runs' "$work/board.txt"
"$exe" --fleet-report -o "$work/fleet.html" --db "$replica" >"$work/report.txt" 2>&1
check "--fleet-report on the standby" test -s "$work/fleet.html"
"$exe" --headless --sim-default --continue --results "$work/share" --serial SN-SVC-3 \
    --station FOLDER-1 --operator 佐藤 0 14 >"$work/run3.txt" 2>&1
"$exe" --sync --results "$work/share" --db "$replica" >"$work/standby-sync.txt" 2>&1
check "a write on the standby exits 69" test $? -eq 69
check "...with a line that says to use the primary" \
    grep -q '^zorvanetp: the database .* is a read-only standby: .* the primary' "$work/standby-sync.txt"

# The units, with the program where the package puts it taken from this build.
mkdir -p "$work/units"
for unit in "$units"/zorvanetp-*; do
    sed "s|/usr/bin/zorvanetp|$exe|" "$unit" >"$work/units/$(basename "$unit")"
done
cp "$work/units/zorvanetp-collector@.service" "$work/units/zorvanetp-collector@line1.service"
(cd "$work/units" && systemd-analyze verify --man=no ./zorvanetp-collector@line1.service \
    ./zorvanetp-fleet-check.service ./zorvanetp-fleet-check.timer) >"$work/verify.txt" 2>&1
check "systemd-analyze verify passes the units" test $? -eq 0
check "...without a warning" test ! -s "$work/verify.txt"
[ $fail -eq 0 ] || cat "$work/verify.txt" "$work/watch.err" "$work/tls.txt" "$work/auth.txt" "$work/standby-sync.txt"
exit $fail
