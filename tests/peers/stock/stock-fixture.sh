#!/bin/bash
# stock-fixture.sh start|stop prosody|ejabberd STATEDIR [CERTDIR]
# Starts the server as Debian ships it (start-stock-prosody.sh or
# start-stock-ejabberd.sh) for a whole test run on a free loopback port and
# writes STATEDIR/stock.env: KIND, PORT, DOMAIN, DIR, PID, CA, CONFIG.
# CERTDIR (default $TLM_TEST_CERTS) is the test certificate folder; CA is
# its ca.pem. stop ends the server by its PID (and, for ejabberd, whatever
# is left of the process group it leads) and removes its folder.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
usage() { echo "usage: $0 start|stop prosody|ejabberd STATEDIR [CERTDIR]" >&2; exit 2; }
[ $# -ge 3 ] || usage
cmd=$1 kind=$2 state=$3 certs=${4:-${TLM_TEST_CERTS:-}}
case "$kind" in
prosody) config=prosody.cfg.lua ;;
ejabberd) config=ejabberd.yml ;;
*) usage ;;
esac
case "$cmd" in
start)
    [ -n "$certs" ] || usage
    certs=$(cd "$certs" && pwd)
    if [ -f "$state/stock.env" ]; then
        "$0" stop "$kind" "$state" || true
    fi
    mkdir -p "$state"
    start=$(date +%s.%N)
    # Another server can still take the port first; then a new one.
    pid=
    for _ in 1 2; do
        dir=$(mktemp -d "${TMPDIR:-/tmp}/tlm-stock-$kind.XXXXXX")
        port=$(python3 "$here/../pick_port.py")
        if pid=$("$here/start-stock-$kind.sh" --certs "$certs" "$dir" "$port"); then
            break
        fi
        rm -rf "$dir"
        pid=
    done
    if [ -z "$pid" ]; then
        echo "stock-fixture.sh: $kind did not start" >&2
        exit 1
    fi
    seconds=$(python3 -c "import sys,time; print('%.1f' % (time.time() - float(sys.argv[1])))" "$start")
    cat >"$state/stock.env" <<EOT
KIND=$kind
PORT=$port
DOMAIN=localhost
DIR=$dir
PID=$pid
CA=$certs/ca.pem
CONFIG=$dir/$config
EOT
    echo "stock $kind $pid on 127.0.0.1:$port (localhost), started in ${seconds}s, data in $dir"
    ;;
stop)
    [ -f "$state/stock.env" ] || exit 0
    # shellcheck disable=SC1091
    . "$state/stock.env"
    if kill "$PID" 2>/dev/null; then
        # ejabberd takes a few seconds to shut down in order.
        for _ in $(seq 1 200); do kill -0 "$PID" 2>/dev/null || break; sleep 0.05; done
        kill -9 "$PID" 2>/dev/null || true
    fi
    # shellcheck disable=SC2153 # KIND comes from the state file
    if [ "$KIND" = ejabberd ]; then
        kill -9 -- "-$PID" 2>/dev/null || true
    fi
    rm -rf "$DIR" "$state/stock.env"
    ;;
*) usage ;;
esac
