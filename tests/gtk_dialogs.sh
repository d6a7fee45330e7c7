#!/usr/bin/env bash
# The file dialogs as GTK draws them for Qt programs on a GNOME desktop
# (tests/gtk_dialogs.py), under openbox, on a session bus of the test's own
# with the accessibility bus on.
# Usage: gtk_dialogs.sh TESMORA (inside xvfb-run)
set -euo pipefail
app=$1
source "$(dirname "$0")/x_window.sh"
work=$(mktemp -d)
export HOME=$work XDG_RUNTIME_DIR=$work XDG_CONFIG_HOME=$work/config LC_ALL=C.UTF-8
trap 'kill "${wm:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/files"
for name in a.rle B.RLE c.Rle; do printf '\303x' >"$work/files/$name"; done
echo text >"$work/files/d.txt"
screen_reader_check gtk_dialogs.py "$app" "$work/files"
