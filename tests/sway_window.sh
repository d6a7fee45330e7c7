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
for _ in $(seq 100); do
  socket=$(cd "$work" && ls wayland-[0-9] 2>/dev/null | head -n 1) && [ -n "$socket" ] && break
  sleep 0.1
done
[ -n "${socket:-}" ] || fail "sway did not start: $(tail -5 "$work/sway.log")"
export WAYLAND_DISPLAY=$socket SWAYSOCK=$(ls "$work"/sway-ipc.*.sock)
# A keyboard on the seat for the whole run, as a desktop has one, so that
# the window gets the keyboard when it shows: a virtual keyboard that types
# nothing and stays until the end (wtype's pause, not a wait). Each wtype
# below types through a keyboard of its own.
wtype -s 3600000 &
keyboard=$!
keyboards() { swaymsg -t get_seats | jq '[.[].devices[] | select(.type == "keyboard")] | length'; }
for _ in $(seq 50); do [ "$(keyboards)" -gt 0 ] && break; sleep 0.1; done
[ "$(keyboards)" -gt 0 ] || fail "no keyboard on sway's seat within 5 seconds"

# Starts the program and waits for its window as sway holds it, once it shows
# with its caption and sway has settled on who draws its frame: it may first
# show it bare, until the window's request for a frame drawn by sway comes
# through. Then waits for what sway shows once the window has drawn: two
# screenshots alike, a fifth of a second apart, in $work/shot.png.
start_under_sway() {
  QT_QPA_PLATFORM=wayland "$app" 2>"$app_log" &
  pid=$!
  node=
  for _ in $(seq 100); do
    node=$(swaymsg -t get_tree | jq -c '.. | objects | select(.app_id? == "org.tesmora.tesmora" and .name == "Tesmora v0.1")')
    [ -n "$node" ] && [ "$(jq -r .border <<<"$node")" = normal ] && break
    sleep 0.1
  done
  [ -n "$node" ] || fail "no window \"Tesmora v0.1\" under sway within 10 seconds: $(tail -5 "$app_log")"
  grim "$work/shot.png"
  for _ in $(seq 25); do
    sleep 0.2
    grim "$work/next.png"
    cmp -s "$work/shot.png" "$work/next.png" && return 0
    mv "$work/next.png" "$work/shot.png"
  done
  fail "what sway shows did not settle within 5 seconds"
}

start_under_sway
node=$(swaymsg -t get_tree | jq -c '.. | objects | select(.app_id? == "org.tesmora.tesmora")')

border=$(jq -r .border <<<"$node")
[ "$border" = normal ] || fail "sway gives the window the border \"$border\", not its title bar"
read -r x y width deco_height content_x content_y content_width \
  < <(jq -r '[.rect.x, .rect.y, .rect.width, .deco_rect.height, .rect.x + .window_rect.x, .rect.y + .window_rect.y,
              .window_rect.width] | @tsv' <<<"$node")
[ "$deco_height" -gt 0 ] || fail "sway draws no title bar for the window"
# A title bar is a band of colour; the window's own top, under sway's bar,
# must be the grey of its menu bar, with no bar of its own there.
saturation() { convert "$work/shot.png" -crop "$1" -colorspace HSL -channel G -separate -format '%[fx:mean]' info:; }
sway_bar=$(saturation "${width}x${deco_height}+${x}+$((y - deco_height))")
own_top=$(saturation "${content_width}x24+${content_x}+${content_y}")
awk -v s="$sway_bar" 'BEGIN { exit !(s > 0.3) }' || fail "sway's title bar does not show (saturation $sway_bar)"
awk -v s="$own_top" 'BEGIN { exit !(s < 0.1) }' ||
  fail "the window draws a title bar of its own under sway's (saturation $own_top at its top)"

# File > Exit, typed once the menu shows.
wtype -M alt f -m alt
for _ in $(seq 50); do
  grim "$work/next.png"
  cmp -s "$work/shot.png" "$work/next.png" || break
  sleep 0.1
done
cmp -s "$work/shot.png" "$work/next.png" && fail "Alt+F: no menu showed within 5 seconds"
wtype e
ended "File > Exit from the keyboard"
start_under_sway
swaymsg "[app_id=org.tesmora.tesmora] kill" >/dev/null
ended "sway's close request"
echo "sway: one title bar, sway's ($border border, ${deco_height} px); the window's top is its menu bar; it ends from File > Exit and from sway's close request"
