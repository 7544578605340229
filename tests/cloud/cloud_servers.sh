#!/bin/sh
# The servers of the cloud tests: a PostgreSQL cluster with the cloud schema loaded and an FTP
# server, each on a free port of 127.0.0.1, in a temporary folder. PostgreSQL speaks TLS only,
# with a certificate for localhost and 127.0.0.1 that a test authority made for the run
# (PG_SSLROOTCERT in ENV_FILE), as the real cloud does with its own.
#
#   cloud_servers.sh start    ENV_FILE SCHEMA_SQL   start both, write their settings to ENV_FILE
#   cloud_servers.sh stop     ENV_FILE              stop both, remove the folder and ENV_FILE
#   cloud_servers.sh pg-stop  ENV_FILE              stop PostgreSQL only (a test cuts the cloud)
#   cloud_servers.sh pg-start ENV_FILE              start it again on the same port
#
# PostgreSQL refuses to run as root: as root the cluster belongs to the user postgres (made
# by Debian's postgresql package) and its commands run through runuser.
set -eu

cmd=${1:?usage: cloud_servers.sh start|stop|pg-stop|pg-start ENV_FILE [SCHEMA_SQL]}
env_file=${2:?ENV_FILE missing}

pg_bin() {
    for dir in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
        if [ -x "$dir/pg_ctl" ]; then
            echo "$dir"
            return
        fi
    done
    dirname "$(command -v pg_ctl)"
}

# Debian's pyftpdlib belongs to the system's Python, not to one found earlier on PATH.
PYTHON=python3
if [ -x /usr/bin/python3 ]; then PYTHON=/usr/bin/python3; fi

as_pg_owner() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
    "$PYTHON" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

secret() {
    od -An -tx1 -N12 /dev/urandom | tr -d ' \n'
}

pg_start() {
    as_pg_owner "$PG_BIN/pg_ctl" -D "$ROOT/pg" -l "$ROOT/pg.log" -w -t 60 -s \
        -o "-p $PG_PORT -k $ROOT/socket -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off -c synchronous_commit=off -c ssl=on -c ssl_cert_file=$ROOT/tls/server.crt -c ssl_key_file=$ROOT/tls/server.key" \
        start
}

# A test authority and the server's certificate signed by it (EC keys: made in no time).
make_certificates() {
    tls=$ROOT/tls
    mkdir -p "$tls"
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj "/CN=tamblo-check test authority" -keyout "$tls/ca.key" -out "$tls/ca.crt" \
        >"$tls/openssl.log" 2>&1
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
        -keyout "$tls/server.key" -out "$tls/server.csr" >>"$tls/openssl.log" 2>&1
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$tls/server.ext"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" \
        -CAcreateserial -days 2 -extfile "$tls/server.ext" -out "$tls/server.crt" \
        >>"$tls/openssl.log" 2>&1
    chmod 600 "$tls/server.key"
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres "$tls/server.key" "$tls/server.crt"
    fi
}

pg_stop() {
    as_pg_owner "$PG_BIN/pg_ctl" -D "$ROOT/pg" -w -t 60 -s -m fast stop || true
}

psql_admin() {
    "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$ROOT/socket" -p "$PG_PORT" -U postgres "$@"
}

stop_all() {
    [ -f "$env_file" ] || return 0
    . "$env_file"
    pg_stop
    if [ -f "$ROOT/ftp.pid" ]; then
        kill "$(cat "$ROOT/ftp.pid")" 2>/dev/null || true
    fi
    rm -rf "$ROOT"
    rm -f "$env_file"
}

start_all() {
    schema=${1:?SCHEMA_SQL missing}
    stop_all # a run that ended without its cleanup
    ROOT=$(mktemp -d /tmp/tamblo-cloud.XXXXXX)
    chmod 755 "$ROOT"
    PG_BIN=$(pg_bin)
    PG_PORT=$(free_port)
    PG_PASSWORD=$(secret)
    mkdir -p "$ROOT/socket" "$ROOT/ftp"
    printf '%s\n' "$PG_PASSWORD" >"$ROOT/pwfile"
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres "$ROOT/socket" "$ROOT/pwfile"
        chown postgres "$ROOT"
    fi
    as_pg_owner "$PG_BIN/initdb" -D "$ROOT/pg" -U postgres -E UTF8 --no-locale --no-sync \
        --auth-local=trust --auth-host=scram-sha-256 --pwfile="$ROOT/pwfile" >"$ROOT/initdb.log"
    rm -f "$ROOT/pwfile"
    make_certificates
    # Over TCP only with TLS: a client that would go without it is not let in.
    printf 'local all all trust\nhostssl all all 127.0.0.1/32 scram-sha-256\n' >"$ROOT/pg/pg_hba.conf"
    pg_start
    psql_admin -d postgres -c "CREATE DATABASE tamblo_check"
    psql_admin -d tamblo_check -f "$schema"

    FTP_USER=update
    FTP_PASSWORD=$(secret)
    FTP_PORT=""
    for attempt in 1 2 3 4 5; do
        port=$(free_port)
        # pyftpdlib as a library: a refused login is answered at once (its module default
        # waits 3 s), and the password does not show in the process list.
        FTP_PASSWORD="$FTP_PASSWORD" "$PYTHON" -c '
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user(sys.argv[2], os.environ["FTP_PASSWORD"], sys.argv[3], perm="elr")
FTPHandler.authorizer = authorizer
FTPHandler.auth_failed_timeout = 0
FTPServer(("127.0.0.1", int(sys.argv[1])), FTPHandler).serve_forever()
' "$port" "$FTP_USER" "$ROOT/ftp" >"$ROOT/ftp.log" 2>&1 &
        echo $! >"$ROOT/ftp.pid"
        for wait in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
            if "$PYTHON" -c "import socket; socket.create_connection(('127.0.0.1', $port), 1).close()" 2>/dev/null; then
                FTP_PORT=$port
                break
            fi
            kill -0 "$(cat "$ROOT/ftp.pid")" 2>/dev/null || break
            sleep 0.25
        done
        [ -n "$FTP_PORT" ] && break
        kill "$(cat "$ROOT/ftp.pid")" 2>/dev/null || true
    done
    if [ -z "$FTP_PORT" ]; then
        echo "FTP server did not start:" >&2
        cat "$ROOT/ftp.log" >&2
        exit 1
    fi

    cat >"$env_file" <<EOF
ROOT=$ROOT
PG_BIN=$PG_BIN
PG_PORT=$PG_PORT
PG_PASSWORD=$PG_PASSWORD
PG_SSLROOTCERT=$ROOT/tls/ca.crt
FTP_PORT=$FTP_PORT
FTP_USER=$FTP_USER
FTP_PASSWORD=$FTP_PASSWORD
FTP_DIR=$ROOT/ftp
EOF
}

case "$cmd" in
start) start_all "${3:-}" ;;
stop) stop_all ;;
pg-stop)
    . "$env_file"
    pg_stop
    ;;
pg-start)
    . "$env_file"
    pg_start
    ;;
*)
    echo "unknown command: $cmd" >&2
    exit 2
    ;;
esac
