#!/usr/bin/env bash
# A private PostgreSQL server for the tests.
#   pg_server.sh start STATE [WATCH_PID]   initdb in a scratch folder and start it; STATE is a
#                                          file that then holds its connection (KEY=VALUE lines);
#                                          WATCH_PID "none" keeps it until stop
#   pg_server.sh stop STATE                stop the server and remove its folder
#   pg_server.sh pause STATE / resume STATE   stop the server keeping its data, start it again
#                                          on the same port (a server that went away and came back)
# PG_SERVER_SSL=1 at start: TLS with a self-signed certificate, and connections without it
# refused, so that any connection that works is one over TLS.
# The server refuses to run as root: as root it runs as nobody. It listens on a free loopback
# port and on a socket in its own folder, and trusts local connections (it is reachable only
# from this machine and lives as long as the test run). A watcher stops and removes it once
# WATCH_PID (default: the caller) has ended, however that ended.
set -euo pipefail
command=$1
state=$2
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [[ -z "$bindir" || ! -x "$bindir/initdb" ]]; then
    echo "pg_server.sh: PostgreSQL server programs are not installed (tools/install-deps.sh)" >&2
    exit 1
fi
as_server=()
if [[ $(id -u) -eq 0 ]]; then
    as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi

stop_server() {
    local dir=$1
    [[ -d "$dir" ]] || return 0
    if [[ -f "$dir/data/postmaster.pid" ]]; then
        local pid
        pid=$(head -1 "$dir/data/postmaster.pid")
        "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 10 stop >/dev/null 2>&1 ||
            kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}

mkdir -p "$(dirname "$state")"
case $command in
start)
    watch=${3:-$PPID}
    if [[ -f "$state" ]]; then
        # A server left by a run that was killed before its clean-up.
        stop_server "$(sed -n 's/^DIR=//p' "$state")"
        rm -f "$state"
    fi
    dir=$(mktemp -d /tmp/zorvane-pg.XXXXXX)
    chmod 755 "$dir"
    mkdir -m 700 "$dir/data"
    [[ ${#as_server[@]} -gt 0 ]] && chown nobody:nogroup "$dir" "$dir/data"
    "${as_server[@]}" "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 \
        --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        exit 1
    }
    ssl=
    if [[ -n "${PG_SERVER_SSL:-}" ]]; then
        openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 2 \
            -keyout "$dir/data/server.key" -out "$dir/data/server.crt" >/dev/null 2>&1
        chmod 600 "$dir/data/server.key"
        printf 'local all all trust\nhostssl all all 127.0.0.1/32 trust\nhostnossl all all 0.0.0.0/0 reject\n' \
            >"$dir/data/pg_hba.conf"
        [[ ${#as_server[@]} -gt 0 ]] && chown nobody:nogroup "$dir/data/server.key" "$dir/data/server.crt" "$dir/data/pg_hba.conf"
        ssl="-c ssl=on"
    fi
    started=
    for attempt in 1 2 3 4 5 6 7 8; do
        port=$((20000 + RANDOM % 30000))
        options="-p $port -c listen_addresses=127.0.0.1 -c unix_socket_directories=$dir \
                -c fsync=off -c full_page_writes=off $ssl \
                -c max_connections=200 -c log_min_messages=fatal"
        if "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
            -o "$options" start >/dev/null 2>&1; then
            started=1
            break
        fi
    done
    if [[ -z "$started" ]]; then
        cat "$dir/server.log" >&2 || true
        rm -rf "$dir"
        exit 1
    fi
    {
        echo "DIR=$dir"
        echo "BINDIR=$bindir"
        echo "PORT=$port"
        echo "OPTIONS=$options" | tr -s ' \n' '  '
        echo
        echo "CONNINFO=host=127.0.0.1 port=$port user=postgres dbname=postgres"
    } >"$state"
    [[ "$watch" == none ]] && exit 0
    # The watcher outlives this script; its output goes nowhere so the caller does not wait.
    (
        trap '' HUP
        while kill -0 "$watch" 2>/dev/null && [[ -f "$state" ]]; do sleep 1; done
        if [[ -f "$state" && "$(sed -n 's/^DIR=//p' "$state")" == "$dir" ]]; then
            stop_server "$dir"
            rm -f "$state"
        fi
    ) </dev/null >/dev/null 2>&1 &
    disown
    ;;
pause)
    dir=$(sed -n 's/^DIR=//p' "$state")
    "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 30 stop >/dev/null
    ;;
resume)
    dir=$(sed -n 's/^DIR=//p' "$state")
    "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "$(sed -n 's/^OPTIONS=//p' "$state")" start >/dev/null
    ;;
stop)
    if [[ -f "$state" ]]; then
        dir=$(sed -n 's/^DIR=//p' "$state")
        rm -f "$state"
        stop_server "$dir"
    fi
    ;;
*)
    echo "usage: pg_server.sh start|stop|pause|resume STATE [WATCH_PID]" >&2
    exit 64
    ;;
esac
