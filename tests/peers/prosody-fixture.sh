#!/bin/bash
# prosody-fixture.sh start|stop STATEDIR [--sasl]
# Starts one Prosody for a whole test run on a free loopback port and writes
# STATEDIR/prosody.env (PORT, DOMAIN, DIR, PID, CONFIG); stop kills it by PID.
# With --sasl the server also takes SASL logins (prosody-sasl.cfg.lua), for
# outside clients such as the scripted slixmpp peer.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cmd=$1 state=$2
config=prosody.cfg.lua sasl=
if [ "${3:-}" = "--sasl" ]; then
    config=prosody-sasl.cfg.lua sasl=--sasl
fi
case "$cmd" in
start)
    if [ -f "$state/prosody.env" ]; then
        "$0" stop "$state" || true
    fi
    mkdir -p "$state"
    dir=$(mktemp -d "${TMPDIR:-/tmp}/tlm-prosody.XXXXXX")
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
    domain=${TLM_PROSODY_DOMAIN:-localhost}
    pid=$("$here/prosody/start-prosody.sh" $sasl "$dir" "$port" "$domain")
    cat >"$state/prosody.env" <<EOT
PORT=$port
DOMAIN=$domain
DIR=$dir
PID=$pid
CONFIG=$here/prosody/$config
EOT
    echo "prosody $pid on 127.0.0.1:$port ($domain), data in $dir"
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
    echo "usage: $0 start|stop STATEDIR" >&2; exit 2 ;;
esac
