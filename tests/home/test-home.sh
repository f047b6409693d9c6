#!/bin/sh
# test-home.sh FOLDER COMMAND...: runs the command in a home of its own.
# FOLDER (<build>/test-homes/<test>) is emptied and made anew, and HOME, the
# XDG data, config, cache and state folders and the program's data folder all
# point into it: nothing a test does reaches the files of whoever runs the
# tests, and no two tests, runs or build folders share one. The folder is
# kept after the run, for a look at what the test left.
set -eu
if [ $# -lt 2 ]; then
    echo "usage: $0 FOLDER COMMAND..." >&2
    exit 2
fi
home=$1
shift
# Whatever this is given is wiped: only a folder of a build's test homes.
case "$home" in
/*/test-homes/?*) ;;
*)
    echo "test-home: $home is not a folder below a build's test-homes/" >&2
    exit 2
    ;;
esac
case "$home" in
*/../* | */./* | */..)
    echo "test-home: $home is not a plain path" >&2
    exit 2
    ;;
esac
if [ -e "$home" ]; then
    # A test may leave a folder without write access (a full or read-only
    # disk stand-in); it has to go all the same.
    chmod -R u+rwx "$home" 2>/dev/null || true
    rm -rf "$home"
fi
mkdir -p "$home/.local/share" "$home/.local/state" "$home/.config" "$home/.cache"
export HOME="$home"
export XDG_DATA_HOME="$home/.local/share"
export XDG_STATE_HOME="$home/.local/state"
export XDG_CONFIG_HOME="$home/.config"
export XDG_CACHE_HOME="$home/.cache"
export TLM_DATA_DIR="$XDG_DATA_HOME/tlm"
exec "$@"
