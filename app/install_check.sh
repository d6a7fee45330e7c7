#!/usr/bin/env bash
# Installs into a scratch DESTDIR and checks that each file lands where the
# desktop looks for it. Usage: install_check.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1 id=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
status=0
for file in bin/tesmora share/applications/$id.desktop share/icons/hicolor/scalable/apps/$id.svg \
            share/metainfo/$id.metainfo.xml; do
  if [ -f "$dest/usr/$file" ]; then echo "installed /usr/$file"; else echo "MISSING /usr/$file"; status=1; fi
done
[ -x "$dest/usr/bin/tesmora" ] || { echo "/usr/bin/tesmora is not executable"; status=1; }
exit $status
