#!/usr/bin/env bash
# Installs into a scratch DESTDIR and checks that each file lands where the
# desktop looks for it. Usage: install_check.sh BUILD_DIR APP_ID FAKE_MODULE_DIR
set -euo pipefail
build=$1 id=$2 fake=$3
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
status=0
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
for file in bin/tesmora "$libdir/tesmora/tesmora-window.so" share/applications/$id.desktop \
            share/icons/hicolor/scalable/apps/$id.svg share/metainfo/$id.metainfo.xml \
            share/bash-completion/completions/tesmora share/man/man1/tesmora.1 share/doc/tesmora/saving.md \
            share/tesmora/decoders/README.md share/tesmora/decoders/tesmora_unpack.h \
            share/tesmora/decoders/tesmora_unpack.c share/tesmora/decoders/z80/tesmora_unpack.s \
            share/tesmora/decoders/z80/tesmora_unpack_small.s share/tesmora/decoders/6502/tesmora_unpack.s \
            share/tesmora/decoders/6502/tesmora_unpack_small.s; do
  if [ -f "$dest/usr/$file" ]; then echo "installed /usr/$file"; else echo "MISSING /usr/$file"; status=1; fi
done
[ -x "$dest/usr/bin/tesmora" ] || { echo "/usr/bin/tesmora is not executable"; status=1; }
# The installed program finds its libraries and its window where it was
# installed.
"$(dirname "$0")/library_search.sh" "$dest/usr/bin/tesmora" "$fake" || status=1
exit $status
