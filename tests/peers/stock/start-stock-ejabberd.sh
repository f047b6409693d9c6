#!/bin/bash
# start-stock-ejabberd.sh [--certs CERTDIR] DIR PORT: ejabberd as Debian
# ships it, as a private server for the tests. DIR is a fresh folder
# (created) that gets the config, the Mnesia database and the logs; the
# server listens on 127.0.0.1:PORT for the domain "localhost". CERTDIR is
# the test certificate folder of tests/peers/certs/make-test-certs.py
# (default $TLM_TEST_CERTS); clients trust its ca.pem.
#
# The config is /etc/ejabberd/ejabberd.yml copied to DIR/ejabberd.yml (by
# stock-ejabberd-config.py) with only these changes:
#   - hosts: [localhost] (as shipped; rewritten so the copy says so)
#   - certfiles: "/etc/ejabberd/ejabberd.pem" -> CERTDIR/localhost-combined.pem
#   - listen: only the shipped STARTTLS client listener stays (its
#     starttls_required, shaper, access, max_stanza_size and TLS options
#     untouched), port 5222 -> PORT and ip "::" -> "127.0.0.1"; the others
#     are removed so no other port opens: direct TLS 5223, s2s 5269, HTTP
#     5443 and 5280 (BOSH, WebSocket, API, admin, ACME), STUN/TURN 3478/udp,
#     MQTT 1883
#   - mod_register: the shipped, commented-out block switched on as it
#     stands (ip_access: trusted_network, i.e. from loopback only), since
#     the shipped file has no registration at all and the accounts are made
#     in-band
#   - registration_timeout: infinity added (the default lets one address
#     register once every 600 s; the tests make many accounts from 127.0.0.1)
# Everything else stays as shipped: auth_password_format scram, SASL
# (PLAIN, SCRAM-SHA-1; digest-md5 off), the c2s shaper (3000 B/s),
# max_user_sessions 10, mod_fail2ban, every module.
# Outside the file: the Mnesia folder is DIR/db, the log DIR/ejabberd.log,
# the pidfile DIR/ejabberd.pid (the package's /var/lib, /var/log, /run).
#
# ejabberd runs as a plain erl child (the command line ejabberdctl's
# "foreground" builds), without a node name, so there is no Erlang
# distribution, no epmd and no ejabberdctl; any system ejabberd service is
# neither needed nor touched. The accounts alice/alicepw and bob/bobpw are
# made by in-band registration over STARTTLS (../slixmpp/register.py), which
# also proves the server is up. Prints the PID of the Erlang VM on stdout;
# it leads its own process group. Stop: kill PID (the VM shuts down in
# order and its helper processes end with it), kill -9 -- -PID for any left.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
certs=${TLM_TEST_CERTS:-}
if [ "${1:-}" = "--certs" ]; then
    certs=$2
    shift 2
fi
if [ $# -ne 2 ] || [ -z "$certs" ]; then
    echo "usage: $0 [--certs CERTDIR] DIR PORT (or TLM_TEST_CERTS=CERTDIR)" >&2
    exit 2
fi
dir=$1 port=$2
certs=$(cd "$certs" && pwd)
mkdir -p "$dir/db"
/usr/bin/python3 "$here/stock-ejabberd-config.py" /etc/ejabberd/ejabberd.yml "$dir/ejabberd.yml" \
    "$port" "$certs/localhost-combined.pem"

# The environment and erl options of /usr/sbin/ejabberdctl, with every
# path the server writes moved into DIR.
export EJABBERD_CONFIG_PATH="$dir/ejabberd.yml"
export EJABBERD_LOG_PATH="$dir/ejabberd.log"
export EJABBERD_PID_PATH="$dir/ejabberd.pid"
export ERL_CRASH_DUMP="$dir/erl_crash.dump"
export ERL_INETRC=/etc/ejabberd/inetrc
export ERL_LIBS=/usr/lib/x86_64-linux-gnu
export ERL_MAX_PORTS=32000 ERL_MAX_ETS_TABLES=1400
export CONTRIB_MODULES_PATH="$dir/modules" CONTRIB_MODULES_CONF_DIR="$dir/modules.d"
# -mnesia dir takes an Erlang string, hence the inner quotes.
setsid erl -noinput +K true +P 250000 -env ERL_CRASH_DUMP_BYTES 0 \
    -mnesia dir "\"$dir/db\"" -ejabberd log_rotate_count 0 -s ejabberd \
    </dev/null >"$dir/console.log" 2>&1 &
pid=$!
stop() {
    kill "$pid" 2>/dev/null || true
    cat "$dir/console.log" >&2 || true
    exit 1
}
if ! python3 "$here/../prosody/wait_port.py" "$port" 30 localhost >"$dir/startup-seconds"; then
    stop
fi
if ! /usr/bin/python3 "$here/../slixmpp/register.py" "$port" "$certs/ca.pem" \
    alice@localhost alicepw bob@localhost bobpw 2>"$dir/register.log"; then
    cat "$dir/register.log" >&2
    stop
fi
echo "$pid"
