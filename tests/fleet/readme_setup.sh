#!/usr/bin/env bash
# The README's database setup, step by step as it stands there, against a fresh private
# server instead of a Debian host's cluster:
#   readme_setup.sh ZORVANETP SOURCE_DIR
# Each "$ " line of the numbered steps runs in order. What only a real host has is stood in
# for, and nothing else changes: the host's paths lie in the scratch folder, db.line and
# replica.line are this machine, the line's network is the loopback, sudo -u postgres is the
# server's user, systemctl restarts the private server or starts the unit's ExecStart, and
# the program is a copy of the build's (so that its zorvanetp.ini lies beside it, as a program
# outside /usr keeps it). The servers are stopped and removed however the script ends.
set -uo pipefail
exe=$1
src=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/checks.sh"

state=$work/pg.state
replica_data=$work/varlib/replica
cleanup() {
    if [ -f "$replica_data/postmaster.pid" ]; then
        "${as_server[@]}" "$bindir/pg_ctl" -D "$replica_data" -m immediate -w -t 10 stop >/dev/null 2>&1 ||
            kill -KILL "$(head -1 "$replica_data/postmaster.pid")" 2>/dev/null
    fi
    [ -f "$work/collector.pid" ] && kill "$(cat "$work/collector.pid")" 2>/dev/null
    bash "$here/pg_server.sh" stop "$state"
    [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
bash "$here/pg_server.sh" start "$state" $$ || exit 1
dir=$(sed -n 's/^DIR=//p' "$state")
bindir=$(sed -n 's/^BINDIR=//p' "$state")
port=$(sed -n 's/^PORT=//p' "$state")
replica_port=$((port + 1))
as_server=()
[ "$(id -u)" -eq 0 ] && as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
server_ctl() {
    "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir -c fsync=off" \
        "$1" >/dev/null
}

# A fresh cluster as Debian's: local logins of the server's user by socket, nothing by TCP.
grep -v '^host' "$dir/data/pg_hba.conf" >"$work/hba" && cat "$work/hba" >"$dir/data/pg_hba.conf"
server_ctl reload
# What the administrator brings: the line's CA and the server's certificate it signed.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Line CA" \
    -keyout "$work/line-ca.key" -out "$work/line-ca.crt" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=db.line" -keyout "$dir/data/db.line.key" \
    -out "$work/db.csr" 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$work/san.ext"
openssl x509 -req -in "$work/db.csr" -CA "$work/line-ca.crt" -CAkey "$work/line-ca.key" \
    -CAcreateserial -days 2 -extfile "$work/san.ext" -out "$dir/data/db.line.crt" 2>/dev/null
chmod 600 "$dir/data/db.line.key"
[ ${#as_server[@]} -gt 0 ] && chown nobody:nogroup "$dir/data/db.line.key" "$dir/data/db.line.crt"
mkdir -p "$work/home" "$work/station" "$work/etc" "$work/varlib" "$work/srv/share/zorvane/win-01"
[ ${#as_server[@]} -gt 0 ] && chown nobody:nogroup "$work/varlib"
# The server's user reaches its folder inside the scratch folder.
chmod 755 "$work"
cp "$exe" "$work/station/zorvanetp"
station_exe=$work/station/zorvanetp
# The service's program, with no configuration file beside it (the service's user has none).
mkdir -p "$work/service"
cp "$exe" "$work/service/zorvanetp"
# The station's records in a folder of its own, as on a station of its own.
export HOME=$work/home PGPORT=$port XDG_DATA_HOME=$work/home/.local/share

# A Windows station's record on the share, for the collector of step 8.
"$exe" --headless --sim-default --results "$work/srv/share/zorvane/win-01" --serial SN0002 \
    --station WIN-01 --operator 佐藤 リセット >"$work/win.txt" 2>&1

# The stand-ins.
sudo() {
    if [ "$1" = -u ]; then
        shift 2
        # The server's user, whose home is the server's folder.
        env HOME="$work/varlib" PGHOST="$dir" PGUSER=postgres "${as_server[@]}" "$@"
    else
        "$@"
    fi
}
apt-get() { dpkg-query -W -f='${Status}\n' "${@: -1}" | grep -q "install ok installed"; }
adduser() { :; }
chown() { :; }
systemctl() {
    case "$*" in
    "restart postgresql") server_ctl restart ;;
    "enable --now zorvanetp-collector@"*)
        # The unit's own command line, with its environment file.
        local instance=${3#zorvanetp-collector@} line
        line=$(sed -n 's/^ExecStart=//p' "$src/packaging/systemd/zorvanetp-collector@.service")
        (
            set -a
            . "$work/etc/zorvanetp/collector-$instance.env"
            set +a
            eval "exec ${line/\/usr\/bin\/zorvanetp/\"\$work/service/zorvanetp\"}"
        ) >"$work/collector.out" 2>"$work/collector.err" &
        # The steps may run in a subshell: the cleanup finds the collector by its file.
        echo $! >"$work/collector.pid"
        ;;
    "enable --now zorvanetp-fleet-check.timer")
        test -f "$src/packaging/systemd/zorvanetp-fleet-check.timer" ;;
    *) return 1 ;;
    esac
}
zorvanetp() { "$station_exe" "$@"; }

steps=$(awk '/^## The results database/{p=1} p && /^## / && !/results database/{exit}
             p && /^       \$ /{sub(/^       \$ /, ""); print}' "$src/README.md")
check "the README gives the setup's steps" test "$(printf '%s\n' "$steps" | wc -l)" -ge 25
n=0
while IFS= read -r step; do
    n=$((n + 1))
    command=$step
    command=${command//\/etc\/postgresql\/15\/main\//$dir/data/}
    command=${command//\/etc\/postgresql\//$dir/data/}
    command=${command//\/etc\/zorvanetp/$work/etc/zorvanetp}
    command=${command//\/srv\//$work/srv/}
    command=${command//\/var\/lib\/postgresql/$work/varlib}
    command=${command//\/usr\/lib\/postgresql\/15\/bin\//$bindir/}
    command=${command//\~\/.config\/zorvanetp\/zorvanetp.ini/$work/station/zorvanetp.ini}
    command=${command//host=replica.line/host=localhost port=$replica_port}
    command=${command//db.line:/localhost:}
    command=${command//host=db.line/host=localhost}
    command=${command//PGHOST=db.line/PGHOST=localhost}
    command=${command//-h db.line/-h localhost}
    command=${command//10.20.0.0\/16/127.0.0.1\/32}
    command=${command//-o \"-c hot_standby=on\"/-o \"-p $replica_port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$work/varlib -c hot_standby=on\"}
    (cd "$work" && eval "$command") >"$work/step-$n.txt" 2>&1 </dev/null
    check "step: $step" test $? -eq 0
    [ $fail -eq 0 ] || { cat "$work/step-$n.txt"; break; }
done <<<"$steps"

# The history of the station's run, from the primary (step 7) and from the replica (step 9).
shown=0
n=0
while IFS= read -r step; do
    n=$((n + 1))
    [[ "$step" == *--history* ]] && grep -q 'SN0001' "$work/step-$n.txt" && shown=$((shown + 1))
done <<<"$steps"
check "the station's run is in the history on the primary and on the replica" test $shown -eq 2
check "the collector imports the Windows station's record" \
    bash -c "for i in \$(seq 1 300); do grep -q '1 new runs' '$work/collector.out' && exit 0; sleep 0.1; done; exit 1"
check "the station's login stored its run as ST-07" \
    test "$("$bindir/psql" -X -t -A -h "$dir" -U postgres -d zorvane -c "SELECT station FROM runs WHERE serial = 'SN0001'")" = ST-07
[ $fail -eq 0 ] || cat "$work/collector.err" "$dir/server.log" 2>/dev/null | tail -20
exit $fail
