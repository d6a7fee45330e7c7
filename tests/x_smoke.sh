#!/usr/bin/env bash
# Starts the program under a real X server, checks its window's size and
# place, and ends it twice: by the Exit menu from the keyboard, and by a close
# request from the window system. Each time the process must end with 0.
# Usage: x_smoke.sh TESMORA X_CLOSE_REQUEST (inside xvfb-run)
set -euo pipefail
app=$1 close_request=$2
source "$(dirname "$0")/x_window.sh"

start
eval "$(xdotool getwindowgeometry --shell "$window")"
read -r screen_width screen_height < <(xdotool getdisplaygeometry)
[ "$WIDTH" = 200 ] && [ "$HEIGHT" = 181 ] || fail "window is ${WIDTH}x${HEIGHT}, not 200x181"
dx=$(( X + WIDTH / 2 - screen_width / 2 )) dy=$(( Y + HEIGHT / 2 - screen_height / 2 ))
[ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ] || fail "window at $X,$Y is not centred on ${screen_width}x${screen_height}"
xdotool windowfocus --sync "$window"
xdotool key --delay 100 alt+f e
ended "Exit from the keyboard"

start
"$close_request" "$window"
ended "close request"
echo "x smoke: window ${WIDTH}x${HEIGHT} at $X,$Y; ended by Exit and by a close request"
