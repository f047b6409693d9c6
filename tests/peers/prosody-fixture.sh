#!/bin/bash
# prosody-fixture.sh start|stop STATEDIR [--sasl | --legacy [--no-tls]] [--certs CERTDIR]
# Starts one Prosody for a whole test run on a free loopback port and writes
# STATEDIR/prosody.env (PORT, DOMAIN, DIR, PID, CONFIG, CERTS, TLS); stop
# kills it by PID. The options are start-prosody.sh's: by default the server
# offers STARTTLS and takes SASL and legacy logins (--sasl says the same);
# --legacy is the legacy login alone, with STARTTLS unless --no-tls. CERTDIR
# (default $TLM_TEST_CERTS) is the test certificate folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:-} state=${2:-}
if [ -z "$state" ]; then
    echo "usage: $0 start|stop STATEDIR [--sasl | --legacy [--no-tls]] [--certs CERTDIR]" >&2; exit 2
fi
shift 2
config=prosody.cfg.lua tls=1 certs=${TLM_TEST_CERTS:-}
options=()
while [ $# -gt 0 ]; do
    case "$1" in
    --sasl) shift ;;
    --legacy) config=prosody-legacy.cfg.lua; options+=(--legacy); shift ;;
    --no-tls) tls=0; options+=(--no-tls); shift ;;
    --certs) certs=${2:?--certs needs a folder}; shift 2 ;;
    *) echo "prosody-fixture.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ -n "$certs" ]; then
    options+=(--certs "$certs")
fi
case "$cmd" in
start)
    if [ -f "$state/prosody.env" ]; then
        "$0" stop "$state" || true
    fi
    mkdir -p "$state"
    domain=${TLM_PROSODY_DOMAIN:-localhost}
    # Another server can still take the port first; then a new one.
    pid=
    for _ in 1 2 3; do
        dir=$(mktemp -d "${TMPDIR:-/tmp}/tlm-prosody.XXXXXX")
        port=$(python3 "$here/pick_port.py")
        if pid=$("$here/prosody/start-prosody.sh" "${options[@]}" "$dir" "$port" "$domain"); then
            break
        fi
        rm -rf "$dir"
        pid=
    done
    if [ -z "$pid" ]; then
        echo "prosody-fixture.sh: Prosody did not start" >&2
        exit 1
    fi
    cat >"$state/prosody.env" <<EOT
PORT=$port
DOMAIN=$domain
DIR=$dir
PID=$pid
CONFIG=$here/prosody/$config
CERTS=$certs
TLS=$tls
EOT
    echo "prosody $pid on 127.0.0.1:$port ($domain, $config, TLS=$tls), data in $dir"
    ;;
stop)
    [ -f "$state/prosody.env" ] || exit 0
    # shellcheck disable=SC1091
    . "$state/prosody.env"
    if kill "$PID" 2>/dev/null; then
        for _ in $(seq 1 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.05; done
        kill -9 "$PID" 2>/dev/null || true
    fi
    rm -rf "$DIR" "$state/prosody.env"
    ;;
*)
    echo "usage: $0 start|stop STATEDIR [--sasl | --legacy [--no-tls]] [--certs CERTDIR]" >&2; exit 2 ;;
esac
