#!/bin/sh
# start-prosody.sh [--sasl | --legacy [--no-tls]] [--certs CERTDIR] DIR [PORT [DOMAIN]]:
# run Prosody from this folder's config in foreground mode as a child
# process, data in DIR (created; should be a fresh temporary folder),
# listening on 127.0.0.1:PORT (default 15222) for the Jabber domain DOMAIN
# (default localhost).
# The server is prosody.cfg.lua: STARTTLS offered (not required), SASL and
# the legacy login (--sasl names it too, for older callers). With --legacy
# it is prosody-legacy.cfg.lua, the legacy login alone, STARTTLS offered
# unless --no-tls. CERTDIR is the test certificate folder
# (tests/peers/certs/make-test-certs.py; default $TLM_TEST_CERTS), whose
# localhost.pem/.key the server presents; only --no-tls needs none.
# Creates alice/alicepw and bob/bobpw, waits until the port answers a
# stream header, prints the server's PID on stdout. Stop: kill PID.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cfg="$here/prosody.cfg.lua"
certs=${TLM_TEST_CERTS:-}
JP_TLS=1
while [ $# -gt 0 ]; do
  case "$1" in
  --sasl) cfg="$here/prosody.cfg.lua"; shift ;;
  --legacy) cfg="$here/prosody-legacy.cfg.lua"; shift ;;
  --no-tls) JP_TLS=0; shift ;;
  --certs) certs=${2:?--certs needs a folder}; shift 2 ;;
  --*) echo "start-prosody.sh: unknown option $1" >&2; exit 2 ;;
  *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  echo "usage: $0 [--sasl | --legacy [--no-tls]] [--certs CERTDIR] DIR [PORT [DOMAIN]]" >&2
  exit 2
fi
if [ "$JP_TLS" = 0 ] && [ "$cfg" != "$here/prosody-legacy.cfg.lua" ]; then
  echo "start-prosody.sh: --no-tls is for the legacy set-up (--legacy)" >&2
  exit 2
fi
if [ "$JP_TLS" = 1 ] && [ ! -f "$certs/localhost.key" ]; then
  echo "start-prosody.sh: no test certificate in '${certs}' (give --certs CERTDIR or TLM_TEST_CERTS)" >&2
  exit 2
fi
if [ -d "$certs" ]; then
  certs=$(cd "$certs" && pwd) # Prosody reads relative paths from its config's folder
fi
export JP_DIR="$1" JP_PORT="${2:-15222}" JP_DOMAIN="${3:-localhost}" JP_CERTS="$certs" JP_TLS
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
if ! python3 "$here/wait_port.py" "$JP_PORT" 20 "$JP_DOMAIN" "$JP_DIR/server.log" >"$JP_DIR/startup-seconds"; then
  kill "$pid" 2>/dev/null; cat "$JP_DIR/server.log" >&2; exit 1
fi
echo "$pid"
