#!/usr/bin/env bash
# Installs into a scratch DESTDIR and checks that each file lands where the
# desktop looks for it. Usage: install_check.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1 id=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
status=0
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
for file in bin/tesmora "$libdir/tesmora/tesmora-window.so" share/applications/$id.desktop \
            share/icons/hicolor/scalable/apps/$id.svg share/metainfo/$id.metainfo.xml \
            share/bash-completion/completions/tesmora; do
  if [ -f "$dest/usr/$file" ]; then echo "installed /usr/$file"; else echo "MISSING /usr/$file"; status=1; fi
done
[ -x "$dest/usr/bin/tesmora" ] || { echo "/usr/bin/tesmora is not executable"; status=1; }
# The installed program finds its window: still running, not refused at once.
opened=0
QT_QPA_PLATFORM=offscreen timeout 3 "$dest/usr/bin/tesmora" 2>/dev/null || opened=$?
[ "$opened" -eq 124 ] || { echo "the installed program did not open its window (status $opened)"; status=1; }
exit $status
