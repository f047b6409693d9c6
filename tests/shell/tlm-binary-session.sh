#!/bin/sh
# tlm-binary-session.sh COMMAND...: runs the command with a private keyring
# and a private X display (Xvfb) of its own.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for tool in xvfb-run xdotool import; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "tlm-binary-session: $tool is missing (packages xvfb, xauth, xdotool, imagemagick)" >&2
        exit 1
    fi
done
# -noreset: the server would start over each time its last client leaves (a
# copy of the program ended, the next not yet connected), and a program
# connecting just then would find no display.
exec "$here/../Common/keyring-session.sh" xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" "$@"
