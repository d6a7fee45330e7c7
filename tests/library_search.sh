#!/usr/bin/env bash
# The program loads its libraries and its window's module from where it was
# built or installed, never from the folder it is started in: there, files
# named as each of them would fail the start ("file too short").
# Usage: library_search.sh TESMORA
set -uo pipefail
tesmora=$(realpath "$1")
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
for name in libstdc++.so.6 libgcc_s.so.1 libm.so.6 libc.so.6 tesmora-window.so \
            libQt6Widgets.so.6 libQt6Gui.so.6 libQt6Core.so.6 libxcb.so.1; do
  echo "not a library" > "$name"
done
status=0
version=$("$tesmora" --version 2>&1) || { echo "FAIL: --version from a folder of fake libraries: $version"; status=1; }
# The window still opens: running after 3 s, not refused at once.
opened=0
said=$(QT_QPA_PLATFORM=offscreen timeout 3 "$tesmora" 2>&1) || opened=$?
[ "$opened" -eq 124 ] || { echo "FAIL: the window from a folder of fake libraries (status $opened): $said"; status=1; }
exit $status
