#!/usr/bin/env bash
# Starts the program N times under a Wayland compositor and ends it as a
# user does, half of the times from the keyboard (File > Exit) and half by
# the compositor's close (Weston: the window's close button; sway: its
# close request); counts the runs that do not end within 5 seconds and, where
# gdb is there, keeps every thread's stack of each beside the run; and tells
# the slowest end, from the last key or the close to the program's end, and
# how many took more than a second. Load the
# machine (two busy loops on two cores) to see what a busy desktop meets.
# Usage: xvfb-run -a bench/wayland_ends.sh weston TESMORA [N]
#        tests/run_as.sh unprivileged bench/wayland_ends.sh sway TESMORA [N]
set -uo pipefail
compositor=$1 app=$(realpath "$2") n=${3:-100}
work=$(mktemp -d)
trap 'kill ${pid:-} ${keyboard:-} ${server:-} 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work HOME=$work LC_ALL=C.UTF-8
# The tests' waits for a state (wait_for, gone).
source "$(dirname "$0")/../tests/x_window.sh"
screen() { if [ "$compositor" = sway ]; then grim - | md5sum; else import -window root -crop 800x600+0+0 png:- | md5sum; fi; }

if [ "$compositor" = sway ]; then
  export WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
  printf 'default_border normal\noutput HEADLESS-1 resolution 800x600\n' >"$work/config"
  sway --config "$work/config" >"$work/server.log" 2>&1 &
  server=$!
  listening() { socket=$(cd "$work" && ls wayland-[0-9] 2>/dev/null | head -n 1) && [ -n "$socket" ]; }
  wait_for 10 listening
  export WAYLAND_DISPLAY=$socket SWAYSOCK=$(ls "$work"/sway-ipc.*.sock)
  wtype -s 3600000 &  # a keyboard on the seat for the whole run
  keyboard=$!
  shown() { swaymsg -t get_tree | grep -q '"app_id": "org.tesmora.tesmora"'; }
  alt() { wtype -M alt "$1" -m alt; }
  let_go() { :; }
  key() { wtype "$1"; }
  close() { swaymsg "[app_id=org.tesmora.tesmora] kill" >/dev/null; }
else
  printf '[shell]\nbackground-color=0xff204060\npanel-position=none\n' >"$work/weston.ini"
  # The compositor goes on drawing its pointer where it last saw it: one that
  # leaves goes by the output's last pixel, where it touches no window.
  outside="799 599 mousemove 1000 750"
  xdotool mousemove $outside key shift
  weston --config="$work/weston.ini" --backend=x11-backend.so --use-pixman --socket=ends \
    --width=800 --height=600 >"$work/server.log" 2>&1 &
  server=$!
  wait_for 10 test -S "$work/ends"
  export WAYLAND_DISPLAY=ends
  xdotool windowfocus --sync "$(timeout 10 xdotool search --sync --onlyvisible --class '^Weston Compositor$' | head -n 1)"
  # The window's place: the largest shape that is not background.
  geometry() {
    import -window root -crop 800x600+0+0 +repage png:- |
      convert png:- -fill black -opaque '#204060' -fill white +opaque black \
        -define connected-components:verbose=true -define connected-components:area-threshold=2000 \
        -connected-components 4 null: |
      awk '$NF == "srgb(255,255,255)" && $4 > largest { largest = $4; g = $2 } END { print g }'
  }
  shown() { [[ $(geometry) == 200x181+* ]]; }
  # Held until the menu shows: Weston takes a menu's request for the
  # keyboard only with the serial of a key's press.
  alt() { xdotool keydown alt keydown "$1"; }
  let_go() { xdotool keyup "$1" keyup alt; }
  key() { xdotool key "$1"; }
  close() {
    IFS='x+' read -r w h x y <<<"$(geometry)"
    xdotool mousemove $((x + w - 12)) $((y + 12)) click 1 mousemove $outside
  }
fi

stuck=0 slow=0 slowest=0
for i in $(seq "$n"); do
  QT_QPA_PLATFORM=wayland "$app" 2>/dev/null &
  pid=$!
  wait_for 10 shown || { echo "run $i: no window within 10 s"; import -window root "wayland_ends.$compositor.$i.png" 2>/dev/null; }
  if [ $((i % 2)) = 1 ]; then
    how="File > Exit"
    before=$(screen)
    alt f
    screen_changed() { [ "$(screen)" != "$before" ]; }
    wait_for 5 screen_changed
    let_go f
    key e
  else
    how="close"
    close
  fi
  asked=$EPOCHREALTIME
  wait_for 5 gone
  took=$(awk -v a="$asked" -v b="$EPOCHREALTIME" 'BEGIN { printf "%d", (b - a) * 1000 }')
  [ "$took" -gt "$slowest" ] && slowest=$took
  [ "$took" -gt 1000 ] && slow=$((slow + 1))
  if kill -0 "$pid" 2>/dev/null; then
    stuck=$((stuck + 1))
    echo "run $i ($how): still running after 5 s"
    command -v gdb >/dev/null && gdb -p "$pid" -batch -ex "thread apply all bt" >"wayland_ends.$compositor.$i.txt" 2>&1
    kill -9 "$pid"
  fi
  wait "$pid" 2>/dev/null
done
echo "$compositor: $n ends asked for, $stuck did not end within 5 s, $slow took more than 1 s; the slowest took $slowest ms"
