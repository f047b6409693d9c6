#!/bin/sh
# Runs the given command against a real Secret Service: a private session
# bus with gnome-keyring's secrets component, its login keyring created and
# unlocked with a throw-away password. Nothing of the user's session is used.
set -eu

for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "keyring-session: $tool is missing (packages dbus, gnome-keyring)" >&2
        exit 1
    fi
done

scratch=$(mktemp -d)
cleanup() { rm -rf "$scratch"; }
trap cleanup EXIT

export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL 2>/dev/null || true

# The daemon forks and returns once its secrets service is on the bus; it
# ends with the bus when dbus-run-session's command is done.
status=0
dbus-run-session -- sh -c '
    printf "%s" "tlm-test-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
    exec "$@"
' keyring-session "$@" || status=$?
exit "$status"
