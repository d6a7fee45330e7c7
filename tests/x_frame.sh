#!/usr/bin/env bash
# The window as a desktop with a window manager shows it: its outer size,
# frame included, is the layout's 200 x 181, centred; a request to maximize
# it changes nothing; its border still resizes it.
# Usage: x_frame.sh TESMORA (inside xvfb-run)
set -euo pipefail
app=$1
source "$(dirname "$0")/x_window.sh"
trap 'kill "${pid:-}" "${wm:-}" 2>/dev/null || true' EXIT

# The client's geometry, from the window system (xdotool counts the offset
# in the frame twice): sets X, Y, WIDTH and HEIGHT.
client() {
  local info
  info=$(xwininfo -id "$window")
  X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info") Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  WIDTH=$(sed -n 's/.*Width: *//p' <<<"$info") HEIGHT=$(sed -n 's/.*Height: *//p' <<<"$info")
}

# The outer geometry: the client's, widened by the frame the manager draws.
outer() {
  client
  local extents left right top bottom
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | grep -o '[0-9]*, [0-9]*, [0-9]*, [0-9]*' || echo "0, 0, 0, 0")
  IFS=', ' read -r left right top bottom <<<"$extents"
  echo "$((WIDTH + left + right))x$((HEIGHT + top + bottom))+$((X - left))+$((Y - top))"
}

# Whether the outer size is $1 and the window stands at the screen's centre.
framed_at_centre() {
  local width height x y screen_width screen_height
  IFS='x+' read -r width height x y <<<"$(outer)"
  read -r screen_width screen_height < <(xdotool getdisplaygeometry)
  local dx=$((x + width / 2 - screen_width / 2)) dy=$((y + height / 2 - screen_height / 2))
  [ "${width}x${height}" = "$1" ] && [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}

# Waits up to three seconds for the window to be $1 outside and centred.
stays_framed_at_centre() {
  for _ in $(seq 30); do framed_at_centre "$1" && return 0; sleep 0.1; done
  fail "$2: the window is $(outer) outside, not $1 at the centre of $(xdotool getdisplaygeometry)"
}

start_openbox
start
stays_framed_at_centre 200x181 "once framed"

wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
sleep 1
stays_framed_at_centre 200x181 "asked to maximize"
! xprop -id "$window" _NET_WM_STATE | grep -q MAXIMIZED || fail "the window says it is maximized"

xdotool windowsize "$window" 320 240
sleep 1
client
[ "${WIDTH}x${HEIGHT}" = 320x240 ] || fail "the window did not keep the size 320x240 given it: ${WIDTH}x${HEIGHT}"
echo "frame: 200x181 outside, centred; a maximize request changed nothing; resized to 320x240 inside"
