#!/usr/bin/env bash
# The version that the build gives the program, the stored layout, the
# manual page and the metainfo, as the files the build can't write it into
# spell it: the Debian changelog (with its revision) and the README.
# Usage: version_check.sh SOURCE_DIR VERSION
set -euo pipefail
cd "$1"
shown=$2
status=0
expect() {
  grep -qF -- "$2" "$1" || { echo "FAIL: $1 does not say: $2" >&2; status=1; }
}
# A release's tarball carries no debian/; the package's sources do.
if [ -e debian/changelog ]; then
  [[ $(head -1 debian/changelog) == "tesmora ($shown-"[0-9]*")"* ]] ||
    { echo "FAIL: debian/changelog's first entry is not of $shown: $(head -1 debian/changelog)" >&2; status=1; }
fi
expect README.md "tesmora_${shown}-"
[ "$status" -eq 0 ] && echo "version: $shown in every file that names it"
exit "$status"
