#!/usr/bin/env bash
# The window under Wayland, as a GNOME or KDE desktop runs it: in the Weston
# compositor, itself a window on a virtual X server that takes the pointer
# and the keys. The window draws its own title bar: its outer size is the
# layout's 200 x 181; a double click on the bar leaves it as it is; the bar
# moves it and the border resizes it; the keyboard reaches its menu; its
# buttons minimize it and close it. Weston places the window itself.
# Usage: wayland_window.sh TESMORA (inside xvfb-run)
set -euo pipefail
app=$1
source "$(dirname "$0")/x_window.sh"
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
app_log=$XDG_RUNTIME_DIR/app.err
trap 'kill "${pid:-}" "${compositor:-}" 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT

# A plain background, so that the window is the one large shape on it.
printf '[shell]\nbackground-color=0xff204060\npanel-position=none\n' >"$XDG_RUNTIME_DIR/weston.ini"
# Where the X pointer is when the compositor's window appears is the
# server's choice (Xvfb's is the middle of the screen, inside that window,
# and the compositor then hears of no pointer until it comes in from
# outside): it starts outside, and every move into the window enters it.
outside="1000 750"
xdotool mousemove $outside
type_first_key
weston --config="$XDG_RUNTIME_DIR/weston.ini" --backend=x11-backend.so --use-pixman --socket=tesmora-test \
  --width=800 --height=600 >"$XDG_RUNTIME_DIR/weston.log" 2>&1 &
compositor=$!

# The window's outer geometry, WIDTHxHEIGHT+X+Y, as the compositor shows it:
# the largest shape that is not background (the pointer is a small one).
shown() {
  import -window root -crop 800x600+0+0 +repage png:- |
    convert png:- -fill black -opaque '#204060' -fill white +opaque black \
      -define connected-components:verbose=true -define connected-components:area-threshold=2000 \
      -connected-components 4 null: |
    awk '$NF == "srgb(255,255,255)" && $4 > largest { largest = $4; geometry = $2 } END { print geometry }'
}

# What the compositor shows, as a checksum.
screen() { import -window root -crop 800x600+0+0 png:- | md5sum; }

# Waits up to five seconds for the screen to stay the same for a fifth of a
# second.
settled() {
  local last now
  last=$(screen)
  for _ in $(seq 25); do
    sleep 0.2
    now=$(screen)
    [ "$now" = "$last" ] && return 0
    last=$now
  done
}

# Waits up to ten seconds for the window's geometry to match the pattern $1.
shown_as() {
  for _ in $(seq 50); do [[ "$(shown)" == $1 ]] && return 0; sleep 0.2; done
  fail "$2: the window shows as \"$(shown)\", not $1"
}

# Drags with the left button from $1,$2 by $3,$4, in steps as a hand does,
# and leaves the pointer outside the compositor's window.
drag() {
  xdotool mousemove "$1" "$2" mousedown 1
  sleep 0.2
  for step in $(seq 10); do
    xdotool mousemove $(($1 + $3 * step / 10)) $(($2 + $4 * step / 10))
    sleep 0.05
  done
  xdotool mouseup 1 mousemove $outside
}

# Starts the program on the compositor; sets W, H, X and Y to where it shows.
start_wayland() {
  WAYLAND_DISPLAY=tesmora-test QT_QPA_PLATFORM=wayland "$app" 2>>"$app_log" &
  pid=$!
  shown_as "200x181+*" "shown"
  IFS='x+' read -r W H X Y <<<"$(shown)"
}

for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/tesmora-test" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/tesmora-test" ] || fail "weston did not start: $(cat "$XDG_RUNTIME_DIR/weston.log")"
# The keyboard goes to the compositor's window, as a desktop gives it to the
# window just opened; with no window manager, the server alone would send
# keys wherever the pointer happens to be.
weston_window=$(timeout 10 xdotool search --sync --onlyvisible --class '^Weston Compositor$' | head -n 1) ||
  fail "no window of weston's on the X server"
xdotool windowfocus --sync "$weston_window"

start_wayland
xdotool mousemove $((X + 100)) $((Y + 12)) click --repeat 2 --delay 80 1 mousemove $outside
sleep 1
shown_as "200x181+$X+$Y" "double-clicked on the title bar"
drag $((X + 60)) $((Y + 12)) $((100 - X)) $((100 - Y))
shown_as "200x181+100+100" "dragged by the title bar"
drag 299 190 100 0
shown_as "300x181+100+100" "dragged by the right border"
drag 399 280 0 50
shown_as "300x231+100+100" "dragged by the bottom border"
# The File menu, then its Exit once the menu shows, as a user sees it first.
xdotool mousemove 200 150
settled
before=$(screen)
xdotool key alt+f
for _ in $(seq 50); do [ "$(screen)" != "$before" ] && break; sleep 0.1; done
settled
xdotool key e
ended "Exit from the keyboard"

start_wayland
xdotool mousemove $((X + W - 32)) $((Y + 12)) click 1 mousemove $outside
shown_as "" "minimized"
case $(ps -o stat= -p "$pid") in Z* | "") fail "the minimize button ended the program" ;; esac
kill "$pid"

start_wayland
xdotool mousemove $((X + W - 12)) $((Y + 12)) click 1
ended "close button"
echo "wayland: 200x181 outside; a double click on the bar changed nothing; moved, resized, Exit from the keyboard; minimized; closed"
