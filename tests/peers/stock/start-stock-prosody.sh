#!/bin/sh
# start-stock-prosody.sh [--certs CERTDIR] DIR PORT: Prosody as Debian ships
# it, as a private server for the tests. DIR is a fresh folder (created)
# that gets the config, data, logs and certificate; the server listens on
# 127.0.0.1:PORT for the domain "localhost". CERTDIR is the test certificate
# folder of tests/peers/certs/make-test-certs.py (default $TLM_TEST_CERTS);
# clients trust its ca.pem.
#
# The config is /etc/prosody/prosody.cfg.lua copied to DIR/prosody.cfg.lua
# (by stock-prosody-config.py) with only these lines changed:
#   - modules_disabled gains "posix": mod_posix refuses to run as root, and
#     CI is root (it would also write the pidfile and detach; -F keeps the
#     server a plain child)
#   - pidfile "/run/prosody/prosody.pid" -> DIR/prosody.pid
#   - added beside it: data_path = DIR/data (was the default
#     /var/lib/prosody), interfaces = { "127.0.0.1" } (was every address),
#     c2s_ports = { PORT } (was 5222), s2s_ports = { } (was 5269: no
#     server-to-server listener)
#   - log: info and error files -> DIR/prosody.log, DIR/prosody.err; the
#     syslog sink commented out so nothing reaches the system log
#   - certificates "certs" (/etc/prosody/certs) -> DIR/certs, which holds
#     CERTDIR's localhost.pem/.key as localhost.crt/.key, the names the
#     shipped lookup expects
#   - Include "conf.d/*.cfg.lua" -> "/etc/prosody/conf.d/*.cfg.lua": the
#     same files, since a relative Include resolves beside the copy
# Everything else stays as shipped: VirtualHost "localhost", authentication
# "internal_hashed", c2s_require_encryption and allow_registration unset
# (so their defaults: STARTTLS required, no in-band registration),
# s2s_secure_auth, the c2s rate limit of 10kb/s, every module.
#
# Makes alice/alicepw and bob/bobpw with prosodyctl (--root: as root it
# would switch to the prosody user, who cannot write DIR), runs
# `prosody --config DIR/prosody.cfg.lua -F` as a child, waits until the port
# answers and prints the server's PID on stdout. Stop: kill PID.
set -eu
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
mkdir -p "$dir/data" "$dir/certs"
cp "$certs/localhost.pem" "$dir/certs/localhost.crt"
cp "$certs/localhost.key" "$dir/certs/localhost.key"
cfg="$dir/prosody.cfg.lua"
/usr/bin/python3 "$here/stock-prosody-config.py" /etc/prosody/prosody.cfg.lua "$cfg" "$dir" "$port"
for u in alice:alicepw bob:bobpw; do
  prosodyctl --root --config "$cfg" register "${u%%:*}" localhost "${u#*:}" >>"$dir/prosodyctl.log" 2>&1
done
prosody --config "$cfg" -F >"$dir/console.log" 2>&1 &
pid=$!
if ! python3 "$here/../prosody/wait_port.py" "$port" 20 localhost "$dir/prosody.err" >"$dir/startup-seconds"; then
  kill "$pid" 2>/dev/null
  cat "$dir/console.log" "$dir/prosody.log" "$dir/prosody.err" >&2 2>/dev/null || true
  exit 1
fi
echo "$pid"
