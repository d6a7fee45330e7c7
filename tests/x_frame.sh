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
echo "frame: $centred outside; maximize from the window menu and from a pager undone; resized to 320x240; ended by File > Exit and by a close request"
