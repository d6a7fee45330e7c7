#!/usr/bin/env bash
# Checks the Debian package as a packager and a user would meet it: lintian
# finds no error, it holds each file where the desktop looks for it, and the
# program unpacked from it runs (unpacked into a scratch folder, never
# installed here). Usage: package_check.sh PACKAGE.deb
set -euo pipefail
deb=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

# lintian warns when run as root; only its findings count.
status=0
report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
report=$(grep -v '^running with root privileges' <<<"$report" || true)
[ "$status" -eq 0 ] || fail "lintian: $report"
[ -z "$report" ] || echo "lintian: $report"

contents=$(dpkg-deb --contents "$deb")
for file in usr/bin/tesmora usr/share/applications/org.tesmora.tesmora.desktop \
            usr/share/icons/hicolor/scalable/apps/org.tesmora.tesmora.svg \
            usr/share/metainfo/org.tesmora.tesmora.metainfo.xml usr/share/man/man1/tesmora.1.gz \
            usr/share/doc/tesmora/copyright usr/share/doc/tesmora/changelog.gz \
            usr/share/bash-completion/completions/tesmora "usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tesmora/tesmora-window.so"; do
  grep -q " ./$file\$" <<<"$contents" || fail "the package lacks /$file"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tesmora" --version)
package_version=$(dpkg-deb -f "$deb" Version)
[ "$version" = "Tesmora ${package_version%.*}" ] || fail "the packaged program says \"$version\" to --version"
# The window's libraries are the package's dependencies, though the program
# loads them only with its window.
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "the package does not depend on Qt's widgets"
# The program finds its libraries and its window where it was unpacked.
"$(dirname "$0")/library_search.sh" "$root/usr/bin/tesmora" || fail "the packaged program did not start from where it was unpacked"
# Packing from the shell needs no display, and nothing but the package.
printf 'aaaaaaaaaabbbbbbbbbbbbbcd' > "$root/notes"
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tesmora" --pack "$root/notes"
[ "$(od -An -tx1 "$root/notes.rle" | tr -d ' \n')" = ca61cd6263c164 ] || fail "the packaged program packed notes into: $(od -An -tx1 "$root/notes.rle")"
echo "package: $(basename "$deb") holds every file, passes lintian, depends on Qt, its program answers \"$version\" and packs"
