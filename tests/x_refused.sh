#!/usr/bin/env bash
# An X server that is there and refuses the program's authorisation: the
# window is not opened, and the program says so in one line, with the
# server's reason, and ends with status 1 at once, never Qt's abort.
# Usage: x_refused.sh TESMORA (inside xvfb-run, whose server wants its cookie)
set -uo pipefail
tesmora=$1
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
printf 'text' > "$folder/a"
said=$(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY XAUTHORITY=/dev/null timeout 20 "$tesmora" "$folder/a" 2>&1 >/dev/null)
status=$?
want="tesmora: no display answers to open the window on (X's $DISPLAY (Authorization required, but no authorization protocol specified)); to pack without one: tesmora --pack FILE"
if [ "$status" != 1 ] || [ "$said" != "$want" ]; then
  echo "FAIL: status $status, said: $said"
  exit 1
fi
# With its cookie, the server takes a client: the refusal above was for the
# missing authorisation alone.
xdpyinfo >/dev/null || { echo "FAIL: the server takes no client at all"; exit 1; }
echo "x_refused: refused in one line, status 1"
