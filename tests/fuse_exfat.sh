#!/usr/bin/env bash
# Saves on exFAT through FUSE (exfat-fuse), a file system with neither a
# rename that refuses a name that is there nor hard links: a new name is
# made exclusively and filled, a replacement renamed over the old file, and
# no temporary name stays. Needs root, a loop device and FUSE; says SKIPPED
# elsewhere.
# Usage: fuse_exfat.sh TESMORA
set -euo pipefail
tesmora=$(realpath "$1")
export LC_ALL=C
if [ "$(id -u)" -ne 0 ] || [ ! -c /dev/fuse ] || ! losetup -f >/dev/null 2>&1 ||
   ! command -v mount.exfat-fuse >/dev/null || ! command -v mkfs.exfat >/dev/null; then
  echo "SKIPPED: exFAT through FUSE needs root, a loop device, /dev/fuse, exfat-fuse and exfatprogs"
  exit 0
fi
work=$(mktemp -d)
loop=
cleanup() {
  cd /
  umount "$work/m" 2>/dev/null || true
  [ -z "$loop" ] || losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s 32M "$work/img"
mkfs.exfat "$work/img" >/dev/null
loop=$(losetup -f --show "$work/img")
mkdir "$work/m"
mount.exfat-fuse "$loop" "$work/m" 2>/dev/null
# Not on a FUSE mount, the rows would prove nothing.
findmnt -n -o FSTYPE "$work/m" | grep -q fuse || { echo "FAIL: exfat-fuse mounted no FUSE file system"; exit 1; }
cd "$work/m"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

printf 'aaaaaaaaaabbbbbbbbbbbbbcd' > a
printf '\xca\x61\xcd\x62\x63\xc1\x64' > "$work/a.expected"
printf 'xyz' > b
"$tesmora" -p a || fail "a new name: exit status $?"
cmp -s a.rle "$work/a.expected" || fail "a new name: a.rle is not a's stream"
echo old > b.rle
"$tesmora" -pf b || fail "a replacement: exit status $?"
[ "$(od -An -tx1 b.rle | tr -d ' \n')" = 7879c17a ] || fail "a replacement: b.rle is not b's stream"
"$tesmora" -p a 2>/dev/null && fail "an output that is there was written over"
cmp -s a.rle "$work/a.expected" || fail "a refused output changed"
for i in 1 2 3 4 5; do printf "file $i %.0s" {1..40} > "f$i"; done
echo old > f4.rle
"$tesmora" -pf f1 f2 f3 f4 f5 || fail "a batch: exit status $?"
mkdir back
for i in 1 2 3 4 5; do "$tesmora" -u -o "back/f$i" "f$i.rle" && cmp -s "back/f$i" "f$i" || fail "a batch: f$i.rle"; done
strays=$(find . -name '.tesmora-*')
[ -z "$strays" ] || fail "temporary names stayed: $strays"
echo "exFAT through FUSE: $failures failed"
[ "$failures" -eq 0 ]
