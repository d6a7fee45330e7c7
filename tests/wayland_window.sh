#!/usr/bin/env bash
# The window under Wayland, as a GNOME or KDE desktop runs it: in the Weston
# compositor, itself a window on a virtual X server that takes the pointer
# and the keys. The window draws its own title bar: its outer size is the
# layout's 200 x 181; a double click on the bar leaves it as it is; the bar
# moves it and the border resizes it; the keyboard reaches its menu; its
# buttons minimize it and close it. Weston places the window itself. The
# program's side of the Wayland protocol, which it logs (WAYLAND_DEBUG), tells
# when the compositor has taken a drag over and when the program has handled
# a click or shown a menu.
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
# The compositor goes on drawing its pointer where it last saw it, which a
# window shown later may touch and seem larger by: a pointer that leaves goes
# by the output's last pixel, where it shows as a dot that no window's shape
# takes for part of its own.
outside="799 599 mousemove 1000 750"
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

# Waits for the window's geometry to match the pattern $1.
shown_like() { [[ "$(shown)" == $1 ]]; }
shown_as() { wait_for 15 shown_like "$1" || fail "$2: the window shows as \"$(shown)\", not $1"; }

# Whether, in the program's log of the protocol, a line matching $3 came
# after more than $2 lines matching $1.
came_after() {
  awk -v asked="$1" -v before="$2" -v event="$3" '
    $0 ~ asked { ++seen } seen > before && $0 ~ event { found = 1 } END { exit !found }' "$app_log"
}
drag_asked=" -> xdg_toplevel$id\\.(move|resize)\\("
press="wl_pointer$id\\.button\\([0-9]+, [0-9]+, 272, 1\\)"

# Drags with the left button from $1,$2 by $3,$4 as a hand does, leaves the
# pointer outside the compositor's window, and waits for the window to show
# as $5 ($6 says what the drag was). The compositor has taken the drag over
# once the program has asked it to move or resize the window and the pointer
# has left the window for the compositor's grab; then each step moves it.
# A hand lets go once the window has followed it: a resize waits until the
# compositor has asked the program for the last size, since a drag let go
# of before that can leave the window a step short (Weston 14 did, now and
# then).
drag() {
  local asked size=${5%%+*}
  asked=$(said "$drag_asked")
  xdotool mousemove "$1" "$2" mousedown 1
  wait_for 15 came_after "$drag_asked" "$asked" "wl_pointer$id\\.leave\\(" ||
    fail "$6: the compositor did not take the drag over"
  for step in $(seq 10); do
    xdotool mousemove $(($1 + $3 * step / 10)) $(($2 + $4 * step / 10))
  done
  if came_after "$drag_asked" "$asked" " -> xdg_toplevel$id\\.resize\\("; then
    wait_for 15 came_after "$drag_asked" "$asked" "xdg_toplevel$id\\.configure\\(${size/x/, }," ||
      fail "$6: the compositor did not ask the program for $size before the button was let go"
  fi
  # The compositor takes the release after the last step; the pointer then
  # leaves, so that it is not taken for part of the window.
  xdotool mouseup 1 mousemove $outside
  shown_as "$5" "$6"
}

# Starts the program on the compositor; sets W, H, X and Y to where it shows.
start_wayland() {
  WAYLAND_DEBUG=1 WAYLAND_DISPLAY=tesmora-test QT_QPA_PLATFORM=wayland "$app" 2>>"$app_log" &
  pid=$!
  shown_as "200x181+*" "shown"
  IFS='x+' read -r W H X Y <<<"$(shown)"
}

wait_for 15 test -S "$XDG_RUNTIME_DIR/tesmora-test" || fail "weston did not start: $(cat "$XDG_RUNTIME_DIR/weston.log")"
# The keyboard goes to the compositor's window, as a desktop gives it to the
# window just opened; with no window manager, the server alone would send
# keys wherever the pointer happens to be.
weston_shown() { weston_window=$(xdotool search --onlyvisible --class '^Weston Compositor$' 2>/dev/null | head -n 1) && [ -n "$weston_window" ]; }
wait_for 15 weston_shown || fail "no window of weston's on the X server"
xdotool windowfocus --sync "$weston_window"

start_wayland
# A double click: two clicks 80 ms apart, well within the system's interval
# (as the program saw them, by the times the compositor gave them). Once the
# program has handled both presses (each asks for a move), it has asked for
# whatever a double click asks of it.
presses=$(said "$press") moves=$(said "$drag_asked")
xdotool mousemove $((X + 100)) $((Y + 12)) click --repeat 2 --delay 80 1 mousemove $outside
both_handled() { [ "$(said "$drag_asked")" -ge $((moves + 2)) ]; }
wait_for 15 both_handled || fail "the program did not handle both clicks of the double click:" \
  "its log shows $(($(said "$press") - presses)) presses and $(($(said "$drag_asked") - moves)) moves asked for since"
times=$(grep -oE -- "$press" "$app_log" | tail -n +$((presses + 1)) | sed -E 's/.*\(([0-9]+), ([0-9]+),.*/\2/')
[ "$(wc -l <<<"$times")" -eq 2 ] && [ $(($(tail -1 <<<"$times") - $(head -1 <<<"$times"))) -lt 400 ] ||
  fail "the two clicks did not come as a double click: pressed at $(tr '\n' ' ' <<<"$times")(ms)"
! grep -qE -- " -> xdg_toplevel$id\\.set_(maximized|fullscreen)\\(" "$app_log" ||
  fail "a double click on the title bar asked to maximize the window"
shown_as "200x181+$X+$Y" "double-clicked on the title bar"
drag $((X + 60)) $((Y + 12)) $((100 - X)) $((100 - Y)) "200x181+100+100" "dragged by the title bar"
drag 299 190 100 0 "300x181+100+100" "dragged by the right border"
drag 399 280 0 50 "300x231+100+100" "dragged by the bottom border"
# The File menu, then its Exit once the compositor has shown the menu. Alt+F
# is held until then, as a hand holds it: the menu asks the compositor for
# the keyboard with the serial of the last key event the program has read,
# which the compositor accepts from a key's press, not its release.
popups=$(said "$menu_shown")
xdotool mousemove 200 150 keydown alt keydown f
wait_for 15 menus_since "$popups" || fail "Alt+F showed no menu"
xdotool keyup f keyup alt key e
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
