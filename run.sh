#!/bin/bash
# ./run.sh [--server HOST[:PORT]] [--domain DOMAIN]
#
# Installs what is missing (Debian 12, as root), builds the client and
# starts it. By default it first starts the test tree's Prosody on
# 127.0.0.1 and points the client's default server and home domain at it,
# so a new profile can be made at once without any outside server; its
# accounts (alice/alicepw and bob/bobpw to begin with) are kept in the build
# folder between runs. The server offers STARTTLS with a certificate for
# "localhost" from a private authority kept in build/tls (made at the first
# start); the client trusts it through TLM_CA_FILE=build/tls/ca.pem (unless
# TLM_CA_FILE is set), and other clients (profanity, Psi, slixmpp) must
# trust build/tls/ca.pem or accept the certificate. SASL (SCRAM, PLAIN) and
# the legacy login are both taken. With --server localhost (a second copy
# beside the first) the client trusts build/tls/ca.pem too.
#
#   --server HOST[:PORT]   use that Jabber server instead (also TLM_RUN_SERVER);
#                          the home domain becomes HOST unless --domain or
#                          TLM_HOME_DOMAIN says otherwise
#   --domain DOMAIN        the home domain of that server
#
# TLM_RUN_PROSODY_PORT chooses the local server's port (15222), and
# TLM_BUILD_DIR the build folder (./build). Every TLM_* variable of the
# README reaches the client as it is. The endpoints not set that way point
# at this machine: the directory at the server's (vjud.DOMAIN), the web
# services, the search feed and the AIM, ICQ, MSN and Yahoo login servers at
# a loopback port where nothing listens, so nothing leaves the machine. The
# login servers replace the ones every profile keeps on its network pages
# while the client runs: TLM_AIM_HOST/TLM_AIM_PORT (and the others) point
# a network at a server of your own. The banner says where each one goes.
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)

server=${TLM_RUN_SERVER:-}
domain=""
while [ $# -gt 0 ]; do
    case "$1" in
    --server) server=${2:?--server needs HOST[:PORT]}; shift 2 ;;
    --server=*) server=${1#--server=}; shift ;;
    --domain) domain=${2:?--domain needs a name}; shift 2 ;;
    --domain=*) domain=${1#--domain=}; shift ;;
    -h|--help) sed -n '2,30p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument $1 (see ./run.sh --help)" >&2; exit 2 ;;
    esac
done

deps/install-missing.sh

build=${TLM_BUILD_DIR:-$here/build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target tlm

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: there is no display to show the client on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "run.sh: on a machine without a desktop, start it on a virtual display: xvfb-run -a ./run.sh" >&2
    exit 1
fi

prosody_pid=""
stop_prosody() {
    if [ -n "$prosody_pid" ] && kill "$prosody_pid" 2>/dev/null; then
        for _ in $(seq 1 100); do kill -0 "$prosody_pid" 2>/dev/null || break; sleep 0.05; done
        kill -9 "$prosody_pid" 2>/dev/null || true
    fi
}
trap stop_prosody EXIT

if [ -n "$server" ]; then
    host=${server%%:*}
    export TLM_SERVER_HOST="$host"
    if [ "$server" != "$host" ]; then
        export TLM_SERVER_PORT="${server##*:}"
    fi
    export TLM_HOME_DOMAIN="${domain:-${TLM_HOME_DOMAIN:-$host}}"
    # A second copy beside the first run's local server trusts its authority
    # too; a server elsewhere only the system's store.
    case "$host" in
    localhost|127.0.0.1)
        if [ -f "$build/tls/ca.pem" ]; then
            export TLM_CA_FILE="${TLM_CA_FILE:-$build/tls/ca.pem}"
        fi ;;
    esac
    echo "run.sh: the client's default server is $TLM_SERVER_HOST:${TLM_SERVER_PORT:-5222}, home domain $TLM_HOME_DOMAIN"
else
    port=${TLM_RUN_PROSODY_PORT:-15222}
    if ! python3 tests/peers/port_free.py "$port"; then
        echo "run.sh: port $port on 127.0.0.1 is taken; choose another with TLM_RUN_PROSODY_PORT=..." >&2
        exit 1
    fi
    # The server's name is the host the client connects to (the stream's "to"),
    # and the one its certificate is for.
    local_domain=localhost
    state="$build/run-prosody"
    mkdir -p "$state"
    # Made once; an existing, complete set is kept, so trust given to its
    # authority outside this script stays valid.
    /usr/bin/python3 tests/peers/certs/make-test-certs.py "$build/tls"
    prosody_pid=$(tests/peers/prosody/start-prosody.sh --certs "$build/tls" "$state" "$port" "$local_domain")
    export TLM_SERVER_HOST="$local_domain" TLM_SERVER_PORT="$port" TLM_HOME_DOMAIN="$local_domain"
    export TLM_CA_FILE="${TLM_CA_FILE:-$build/tls/ca.pem}"
    echo "run.sh: local Jabber server on 127.0.0.1:$port for the domain $local_domain (data in $state, log in $state/server.log)"
    echo "run.sh: it offers STARTTLS with a certificate of the authority $build/tls/ca.pem; the client trusts $TLM_CA_FILE"
    echo "run.sh: choose \"Create A New Account\" on the logon screen to register a profile on it"
fi

# A loopback port nobody listens on: a service without a local counterpart
# is refused at once instead of reaching out.
closed_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
nowhere="127.0.0.1:$closed_port"
# Where an endpoint goes, for the banner: nowhere, or what the caller named.
whither() {
    case "$2" in
    *"$nowhere"*) echo "$2 (nothing listens there)" ;;
    *) echo "$2 (from $1)" ;;
    esac
}
export TLM_WEB_BASE="${TLM_WEB_BASE:-http://$nowhere}"
export TLM_SEARCH_FEED="${TLM_SEARCH_FEED:-http://$nowhere/xml.php}"
echo "run.sh: web services: $(whither TLM_WEB_BASE "$TLM_WEB_BASE")"
echo "run.sh: web-search feed: $(whither TLM_SEARCH_FEED "$TLM_SEARCH_FEED")"
for network in AIM ICQ MSN YAHOO; do
    host_var=TLM_${network}_HOST port_var=TLM_${network}_PORT
    export "$host_var=${!host_var:-127.0.0.1}" "$port_var=${!port_var:-$closed_port}"
    case $network in YAHOO) title=Yahoo ;; *) title=$network ;; esac
    echo "run.sh: $title login server, for every profile: $(whither "$host_var/$port_var" "${!host_var}:${!port_var}")"
done
# The test tree's server keeps its directory there; another server may too.
export TLM_DIRECTORY_HOST="${TLM_DIRECTORY_HOST:-vjud.$TLM_HOME_DOMAIN}"
echo "run.sh: user directory: $TLM_DIRECTORY_HOST"

status=0
"$build/bin/tlm" || status=$?
exit "$status"
