#!/usr/bin/env bash
# Checks the Debian packages as a packager and a user would meet them:
# lintian finds no error and no warning in the source package, the package
# or its symbols, the program and the window's module are hardened, the
# package holds each file where the desktop looks for it, its desktop file
# offers it for any file, and the program unpacked from it runs
# (unpacked into a scratch folder, never installed here); and the
# autopkgtests' summary, where they ran, holds a pass for each.
# Usage: package_check.sh PACKAGE.changes FAKE_MODULE_DIR AUTOPKGTEST_SUMMARY
set -euo pipefail
changes=$1 fake=$2 summary=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
folder=$(dirname "$changes")
deb=$(echo "$folder"/tesmora_*_"$(dpkg-architecture -qDEB_HOST_ARCH)".deb)
[ -f "$folder"/tesmora-dbgsym_*.deb ] || fail "no -dbgsym package beside $deb"

# lintian warns when run as root; only its findings count (I: lines inform),
# the pedantic and experimental ones too, unless an override explains them.
status=0
report=$(lintian --pedantic --display-experimental --fail-on error,warning,pedantic,experimental "$changes" 2>&1) ||
  status=$?
report=$(grep -v '^running with root privileges' <<<"$report" || true)
[ "$status" -eq 0 ] || fail "lintian: $report"
[ -z "$report" ] || echo "lintian: $report"

contents=$(dpkg-deb --contents "$deb")
module=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tesmora/tesmora-window.so
for file in usr/bin/tesmora "$module" usr/share/applications/org.tesmora.tesmora.desktop \
            usr/share/icons/hicolor/scalable/apps/org.tesmora.tesmora.svg \
            usr/share/metainfo/org.tesmora.tesmora.metainfo.xml usr/share/man/man1/tesmora.1.gz \
            usr/share/doc/tesmora/copyright usr/share/doc/tesmora/changelog.Debian.gz usr/share/doc/tesmora/saving.md \
            usr/share/bash-completion/completions/tesmora usr/share/tesmora/decoders/README.md \
            usr/share/tesmora/decoders/tesmora_unpack.h usr/share/tesmora/decoders/tesmora_unpack.c \
            usr/share/tesmora/decoders/z80/tesmora_unpack.s usr/share/tesmora/decoders/z80/tesmora_unpack_small.s \
            usr/share/tesmora/decoders/6502/tesmora_unpack.s usr/share/tesmora/decoders/6502/tesmora_unpack_small.s; do
  grep -q " ./$file\$" <<<"$contents" || fail "the package lacks /$file"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
# Control flow protection is the compiler's default or not, as the
# architecture has it; branch protection (BTI, PAC) is AArch64's alone, yet
# hardening-check looks for it on every architecture from Debian 13 on; the
# rest is the package's to ask for.
not_asked=(--nocfprotection)
[ "$(dpkg --print-architecture)" != arm64 ] && grep -q -- --nobranchprotection <<<"$(hardening-check --help)" &&
  not_asked+=(--nobranchprotection)
hardening-check "${not_asked[@]}" "$root/usr/bin/tesmora" "$root/$module" ||
  fail "the program or the window's module is not hardened"
# File managers offer the program for packed files.
grep -qx 'MimeType=application/octet-stream;' "$root/usr/share/applications/org.tesmora.tesmora.desktop" ||
  fail "the packaged desktop file does not offer the program for any file (application/octet-stream)"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tesmora" --version | head -n 1)
package_version=$(dpkg-deb -f "$deb" Version)
[ "$version" = "Tesmora ${package_version%-*}" ] || fail "the packaged program says \"$version\" to --version"
# The window's libraries are the package's dependencies, though the program
# loads them only with its window.
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "the package does not depend on Qt's widgets"
# The program finds its libraries and its window where it was unpacked.
"$(dirname "$0")/library_search.sh" "$root/usr/bin/tesmora" "$fake" ||
  fail "the packaged program did not start from where it was unpacked"
# Packing from the shell needs no display, and nothing but the package.
printf 'aaaaaaaaaabbbbbbbbbbbbbcd' > "$root/notes"
env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tesmora" --pack "$root/notes"
[ "$(od -An -tx1 "$root/notes.rle" | tr -d ' \n')" = ca61cd6263c164 ] || fail "the packaged program packed notes into: $(od -An -tx1 "$root/notes.rle")"
# Each test of debian/tests/control ran and passed.
tests=$(grep -c '^Tests:' "$(dirname "$0")/../debian/tests/control")
if [ -f "$summary" ]; then
  passed=$(grep -cE '^[a-z-]+ +PASS' "$summary" || true)
  [ "$passed" -eq "$tests" ] || fail "autopkgtest: $passed of $tests passed: $(cat "$summary")"
  autopkgtests="$passed of $tests autopkgtests passed on it installed"
else
  autopkgtests="its $tests autopkgtests skipped (the null runner installs the package, which needs root)"
fi
echo "package: $(basename "$deb") and its symbols pass lintian, are hardened, hold every file, depend on Qt; its program answers \"$version\", opens its own window's module and packs; $autopkgtests"
