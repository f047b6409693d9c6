#!/bin/sh
# start-prosody.sh [--sasl] DIR [PORT [DOMAIN]]: run Prosody from this
# folder's config in foreground mode as a child process, data in DIR
# (created; should be a fresh temporary folder), listening on
# 127.0.0.1:PORT (default 15222) for the Jabber domain DOMAIN (default
# localhost). With --sasl the server is prosody-sasl.cfg.lua, the same set-up
# with SASL logins for outside clients.
# Creates alice/alicepw and bob/bobpw, waits until the port answers a
# stream header, prints the server's PID on stdout. Stop: kill PID.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cfg="$here/prosody.cfg.lua"
if [ "${1:-}" = "--sasl" ]; then
  cfg="$here/prosody-sasl.cfg.lua"
  shift
fi
export JP_DIR="$1" JP_PORT="${2:-15222}" JP_DOMAIN="${3:-localhost}"
mkdir -p "$JP_DIR/data" "$JP_DIR/plugins"
cp "$here/plugins/"*.lua "$JP_DIR/plugins/"
# prosody-modules' mod_vjud (Debian 12 snapshot) crashes on any search
# without an email field (jid_split(false)); run a patched copy instead.
cp -r /usr/lib/prosody/modules/mod_vjud "$JP_DIR/plugins/"
sed -i 's/jid_split(email);/jid_split(email or "");/' "$JP_DIR/plugins/mod_vjud/mod_vjud.lua"
for u in alice:alicepw bob:bobpw; do
  prosodyctl --config "$cfg" register "${u%%:*}" "$JP_DOMAIN" "${u#*:}" >>"$JP_DIR/prosodyctl.log" 2>&1
done
prosody --config "$cfg" -F >"$JP_DIR/server.log" 2>&1 &
pid=$!
if ! python3 "$here/wait_port.py" "$JP_PORT" 20 "$JP_DOMAIN" >"$JP_DIR/startup-seconds"; then
  kill "$pid" 2>/dev/null; cat "$JP_DIR/server.log" >&2; exit 1
fi
echo "$pid"
