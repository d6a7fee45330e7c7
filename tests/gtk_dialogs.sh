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
export app work
exec dbus-run-session -- bash -c '
  source "$(dirname "$0")/x_window.sh"
  start_openbox
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null ||
    fail "the accessibility bus would not start"
  /usr/bin/python3 "$(dirname "$0")/gtk_dialogs.py" "$app" "$work/files"
' "$0"
