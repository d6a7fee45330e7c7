#!/usr/bin/env bash
# The whole job from the keyboard, under a real X server: Load a file, Go!,
# Save, and compare the saved file byte for byte with the stream expected.
# Usage: x_end_to_end.sh TESMORA (inside xvfb-run)
set -euo pipefail
app=$1
source "$(dirname "$0")/x_window.sh"
work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# 3 x 'A', 'B', 'C', 70 zero bytes, one 0xC5: C3 41 42 43 FF 00 C7 00 C1 C5.
printf 'AAABC' >"$work/in.bin"
head -c 70 /dev/zero >>"$work/in.bin"
printf '\xc5' >>"$work/in.bin"
printf '\xc3\x41\x42\x43\xff\x00\xc7\x00\xc1\xc5' >"$work/expected.rle"

start
xdotool windowfocus --sync "$window"

# Types a path into the file dialog titled $1 and presses Return; then waits
# for the dialog to close and clicks the main window, which with no window
# manager to do it is not made active again by itself.
choose() {
  local dialog
  dialog=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1) || fail "no \"$1\" dialog"
  # Keys typed before the dialog has the focus would be lost.
  xdotool windowfocus --sync "$dialog"
  sleep 0.5
  xdotool type --delay 30 "$2"
  xdotool key Return
  for _ in $(seq 50); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null || { xdotool mousemove --window "$window" 20 170 click 1; return 0; }
    sleep 0.1
  done
  fail "the \"$1\" dialog did not close"
}

xdotool key --delay 100 alt+f l
choose Open "$work/in.bin"
xdotool key --delay 100 alt+c g
sleep 0.3
xdotool key --delay 100 alt+f s
choose "Save As" "$work/out.rle"
for _ in $(seq 50); do [ -f "$work/out.rle" ] && break; sleep 0.1; done
cmp "$work/expected.rle" "$work/out.rle" || fail "the saved stream differs: $(od -An -tx1 "$work/out.rle")"
xdotool key --delay 100 alt+f e
wait "$pid" || fail "the program ended with status $?"
echo "end to end: saved $(stat -c %s "$work/out.rle") bytes, as expected"
