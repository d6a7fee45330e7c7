#!/usr/bin/env bash
# The window as a screen reader meets it, through the real accessibility bus:
# a session bus, the AT-SPI bus with its registry, and the bus told that a
# screen reader runs before the program starts (as Orca tells it; Qt then
# joins the bus). atspi_check.py then reads the window and types keys as a
# person does.
# Usage: atspi_window.sh TESMORA (inside xvfb-run)
set -euo pipefail
app=$1
source "$(dirname "$0")/x_window.sh"
work=$(mktemp -d)
export HOME=$work XDG_RUNTIME_DIR=$work LC_ALL=C.UTF-8
trap 'kill "${pid:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# 64 bytes that pack into 4: the figures are 64, 4 and 94%.
head -c 64 /dev/zero | tr '\0' a >"$work/notes.txt"
printf xyz >"$work/xyz"
"$app" -p -c "$work/notes.txt" >"$work/notes.rle"
screen_reader_check atspi_check.py "$app" "$work/notes.txt" "$work/xyz" "$work/notes.rle"
