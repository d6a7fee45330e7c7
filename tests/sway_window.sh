#!/usr/bin/env bash
# The window under sway, a compositor that draws windows' frames itself (it
# offers the xdg-decoration protocol): the window asks it for its frame and
# draws none of its own, so there is one title bar, sway's. Then it ends as
# a user ends it: File > Exit from the keyboard (typed through the virtual
# keyboard sway offers), and sway's own close request (what its kill binding
# sends). sway runs headless, and refuses to run as root: run this as an
# ordinary user (tests/run_as.sh unprivileged).
# Usage: sway_window.sh TESMORA
set -euo pipefail
app=$1
source "$(dirname "$0")/x_window.sh"
work=$(mktemp -d)
app_log=$work/app.log
trap 'kill "${pid:-}" "${keyboard:-}" "${sway:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work HOME=$work LC_ALL=C.UTF-8
export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK

# Frames as sway draws them unless told otherwise, on one output.
cat >"$work/config" <<'CONFIG'
default_border normal
output HEADLESS-1 resolution 800x600
CONFIG
sway --config "$work/config" >"$work/sway.log" 2>&1 &
sway=$!
listening() { socket=$(cd "$work" && ls wayland-[0-9] 2>/dev/null | head -n 1) && [ -n "$socket" ]; }
wait_for 15 listening || fail "sway did not start: $(tail -5 "$work/sway.log")"
export WAYLAND_DISPLAY=$socket SWAYSOCK=$(ls "$work"/sway-ipc.*.sock)
# A keyboard on the seat for the whole run, as a desktop has one, so that
# the window gets the keyboard when it shows: a virtual keyboard that types
# nothing and stays until the end (wtype's pause, not a wait). Each wtype
# below types through a keyboard of its own.
wtype -s 3600000 &
keyboard=$!
seat_has_keyboard() { [ "$(swaymsg -t get_seats | jq '[.[].devices[] | select(.type == "keyboard")] | length')" -gt 0 ]; }
wait_for 15 seat_has_keyboard || fail "no keyboard on sway's seat"

# Starts the program (logging its side of the Wayland protocol) and waits
# for its window as sway holds it, once it shows with its caption and sway
# has settled on who draws its frame: it may first show it bare, until the
# window's request for a frame drawn by sway comes through. Sets node to it.
framed_by_sway() {
  node=$(swaymsg -t get_tree | jq -c '.. | objects | select(.app_id? == "org.tesmora.tesmora" and .name == "Tesmora v0.1")')
  [ -n "$node" ] && [ "$(jq -r .border <<<"$node")" = normal ]
}
start_under_sway() {
  WAYLAND_DEBUG=1 QT_QPA_PLATFORM=wayland "$app" 2>"$app_log" &
  pid=$!
  wait_for 15 framed_by_sway || fail "no window \"Tesmora v0.1\" framed by sway: $(grep -v '^\[' "$app_log" | tail -5)"
}

start_under_sway
read -r x y width deco_height content_x content_y content_width \
  < <(jq -r '[.rect.x, .rect.y, .rect.width, .deco_rect.height, .rect.x + .window_rect.x, .rect.y + .window_rect.y,
              .window_rect.width] | @tsv' <<<"$node")
[ "$deco_height" -gt 0 ] || fail "sway draws no title bar for the window"
# A title bar is a band of colour; the window's own top, under sway's bar,
# must be the grey of its menu bar, with no bar of its own there. Both show
# once sway and the window have drawn.
saturation() { convert "$work/shot.png" -crop "$1" -colorspace HSL -channel G -separate -format '%[fx:mean]' info:; }
one_title_bar() {
  grim "$work/shot.png"
  sway_bar=$(saturation "${width}x${deco_height}+${x}+$((y - deco_height))")
  own_top=$(saturation "${content_width}x24+${content_x}+${content_y}")
  awk -v bar="$sway_bar" -v top="$own_top" 'BEGIN { exit !(bar > 0.3 && top < 0.1) }'
}
wait_for 15 one_title_bar ||
  fail "not one title bar, sway's: its bar's saturation is $sway_bar (a bar shows above 0.3), the window's top's $own_top (its own bar shows above 0.1)"

# File > Exit, typed once the window is active and sway has shown the menu.
wait_for 15 active || fail "the window was not made active: $(grep -E 'wl_keyboard|sync|wl_callback' "$app_log" | tail -10)"
popups=$(said "$menu_shown")
wtype -M alt f -m alt
wait_for 15 menus_since "$popups" || fail "Alt+F: no menu showed: $(grep -E 'key\(|modifiers\(|popup' "$app_log" | tail -10)"
wtype e
ended "File > Exit from the keyboard"
start_under_sway
swaymsg "[app_id=org.tesmora.tesmora] kill" >/dev/null
ended "sway's close request"
echo "sway: one title bar, sway's (${deco_height} px); the window's top is its menu bar; it ends from File > Exit and from sway's close request"
