#!/usr/bin/env bash
# The version that the build gives the program and the package, as the files
# the build can't write it into spell it: the stored layout, the manual page,
# the metainfo, the changelog and the README.
# Usage: version_check.sh SOURCE_DIR SHOWN_VERSION PACKAGE_VERSION
set -euo pipefail
cd "$1"
shown=$2 package=$3
status=0
expect() {
  grep -qF -- "$2" "$1" || { echo "FAIL: $1 does not say: $2" >&2; status=1; }
}
expect app/u_Tesmora.ui "<string>Tesmora v$shown</string>"
expect app/u_Tesmora.ui "<string>Packs runs of bytes, v$shown</string>"
expect packaging/tesmora.1 "\"Tesmora $shown\""
expect app/org.tesmora.tesmora.metainfo.xml "<release version=\"$shown\""
expect packaging/changelog "tesmora ($package)"
expect README.md "tesmora_${package}_"
[ "$status" -eq 0 ] && echo "version: $shown (package $package) in every file that names it"
exit "$status"
