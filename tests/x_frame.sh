#!/usr/bin/env bash
# The window as a desktop with a window manager shows it: its outer size,
# frame included, is the layout's 200 x 181 at the centre of the screen; a
# maximize, asked from the window menu by the keyboard or by a pager, is
# undone at once; the border still resizes it. openbox shows a maximize
# button all the same: it honours no hint against it but a fixed size. The
# program ends with 0 by File > Exit from the keyboard, and by the window
# manager's close request.
# Usage: x_frame.sh TESMORA X_MESSAGE (inside xvfb-run)
set -euo pipefail
app=$1 x_message=$2
source "$(dirname "$0")/x_window.sh"
work=$(mktemp -d)
trap 'kill "${pid:-}" "${wm:-}" "${spy:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# The outer geometry, WIDTHxHEIGHT+X+Y: the client's, from the window system,
# widened by the frame that the manager draws.
outer() {
  local info x y width height left right top bottom
  info=$(xwininfo -id "$window")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info") y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  width=$(sed -n 's/.*Width: *//p' <<<"$info") height=$(sed -n 's/.*Height: *//p' <<<"$info")
  IFS=', ' read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$' || echo 0 0 0 0)
  echo "$((width + left + right))x$((height + top + bottom))+$((x - left))+$((y - top))"
}

read -r screen_width screen_height < <(xdotool getdisplaygeometry)
centred="200x181+$(((screen_width - 200) / 2))+$(((screen_height - 181) / 2))"

# Waits for the outer geometry to be $1.
outer_matches() { [ "$(outer)" = "$1" ]; }
outer_is() { wait_for 15 outer_matches "$1" || fail "$2: the window is $(outer) outside, not $1"; }

# How often the window manager has changed the window's state so far.
state_changes() { grep -c '(_NET_WM_STATE)' "$work/states" || true; }

# Waits for the window manager to have changed the window's state since it
# had changed it $1 times: a maximize reached it.
changed_since() { [ "$(state_changes)" -gt "$1" ]; }
maximized_since() {
  wait_for 15 changed_since "$1" ||
    fail "$2: the window was never maximized; the request did not reach the window manager"
}

# Waits for the window manager to hold the window as not maximized.
not_maximized() { ! xprop -id "$window" _NET_WM_STATE | grep -q MAXIMIZED; }
unmaximized() { wait_for 15 not_maximized || fail "$1: the window manager still has the window maximized"; }

start_openbox
start
outer_is "$centred" "once framed"
xprop -id "$window" _NET_FRAME_EXTENTS | grep -q '= [1-9]\|, [1-9]' || fail "openbox drew no frame"

# Every change of the window's state, as the window manager makes it: xev
# logs each notice as it comes, where reading the state after a notice may
# find a maximize that the window has undone already.
xev -id "$window" -event property >"$work/states" &
spy=$!

# Alt+Space opens openbox's window menu; Maximize is the fourth item from
# its foot. openbox takes the keyboard before it shows the menu, so the keys
# are typed once the menu shows, and go to it in turn.
top_windows() { xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null | wc -l; }
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; }
wait_for 15 is_active || fail "openbox did not give the new window the keyboard"
before=$(top_windows)
window_menu_shown() { [ "$(top_windows)" -gt "$before" ]; }
xdotool key alt+space
wait_for 15 window_menu_shown || fail "Alt+Space showed no window menu"
xdotool key Up Up Up Up
changes=$(state_changes)
xdotool key Return
maximized_since "$changes" "Maximize from the window menu"
outer_is "$centred" "maximized from the window menu"
unmaximized "maximized from the window menu"

changes=$(state_changes)
wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
maximized_since "$changes" "a pager's maximize request"
outer_is "$centred" "maximized by a pager"
unmaximized "maximized by a pager"

# The window manager resizes the window, as a drag of the border does.
client_size() { xdotool getwindowgeometry "$window" | grep -o '[0-9]*x[0-9]*$'; }
wmctrl -i -r "$window" -e "0,-1,-1,320,240"
resized() { [ "$(client_size)" = 320x240 ]; }
wait_for 15 resized || fail "the window manager could not resize the window to 320x240: $(client_size)"

# File > Exit from the keyboard, once the menu shows; then the close request.
kill "$spy"
xdotool key alt+f
wait_for 15 more_windows_than 1 || fail "Alt+F showed no menu"
xdotool key e
ended "File > Exit from the keyboard"
start
"$x_message" "$window" close
ended "the window manager's close request"

# The client area, and the frame around it.
client() { xwininfo -id "$window" | sed -n 's/.*Width: *//p; s/.*Height: *//p' | paste -sd x; }
frame() { xprop -id "$window" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$'; }

# Scaled twice, the window is twice the layout's size outside, to the
# device pixel that an odd frame leaves over.
QT_SCALE_FACTOR=2 start
scaled() {
  local width height
  IFS=x read -r width height < <(outer | grep -o '^[0-9]*x[0-9]*')
  [ $((width - 400)) -ge -1 ] && [ $((width - 400)) -le 1 ] && [ $((height - 362)) -ge -1 ] && [ $((height - 362)) -le 1 ]
}
wait_for 15 scaled || fail "scaled twice, the window is $(outer) outside, not 400x362"
scaled_outer=$(outer)
"$x_message" "$window" close
ended "the close request, scaled"

# Under a title bar 40 pixels high or more (a large title font), thicker
# than the one the layout was drawn for, the client area keeps the whole
# layout, 192x154 at least: the outer size grows by what the frame takes
# beyond it.
kill "$wm"
wait "$wm" 2>/dev/null || true
sed 's|<size>8</size>|<size>22</size>|' /etc/xdg/openbox/rc.xml >"$work/tall.xml"
start_openbox "$work/tall.xml"
start
tall_frame() { local top; top=$(frame | cut -d, -f3); [ "${top:-0}" -ge 40 ]; }
wait_for 15 tall_frame || fail "openbox drew a title bar of $(frame | cut -d, -f3) pixels, not 40 or more"
holds_layout() {
  local width height
  IFS=x read -r width height < <(client)
  [ "$width" -ge 192 ] && [ "$height" -ge 154 ]
}
wait_for 15 holds_layout || fail "under a title bar of $(frame | cut -d, -f3) pixels the client area is $(client), less than 192x154"
picture=${TESMORA_FRAME_PICTURE:-$work/tall.png}
handled
import -window root "$picture"
tall_outer=$(outer)
"$x_message" "$window" close
ended "the close request, under a tall title bar"
echo "frame: $centred outside; maximize from the window menu and from a pager undone; resized to 320x240; ended by File > Exit and by a close request; scaled twice, $scaled_outer; under a tall title bar, $tall_outer with a client area of 192x154 or more"
