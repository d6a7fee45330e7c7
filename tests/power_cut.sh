#!/usr/bin/env bash
# A power cut, simulated on a real file system: the program saves on an ext4
# image mounted with a long commit interval, so that only what it flushed
# itself reaches the image; the image is copied the moment the program ends,
# and the copy is mounted again (its journal replays) as after a reboot.
# - Ended normally: every name holds its new bytes.
# - Killed at a flush (before it runs; at the k-th of any thread, k = 1, 2,
#   ... until none is reached): every name holds its old bytes or its new
#   ones whole, and a new name is whole or absent; a file saved in place may
#   also be partly old, as docs/saving.md says, which a second run at each such
#   flush brings about by writing its pages back first.
# Needs root and a loop device; says SKIPPED elsewhere.
# Usage: power_cut.sh TESMORA
set -euo pipefail
tesmora=$(realpath "$1")
export LC_ALL=C
umask 022
if [ "$(id -u)" -ne 0 ] || ! losetup -f >/dev/null 2>&1 || ! command -v strace >/dev/null; then
  echo "SKIPPED: a power cut is simulated as root, with a loop device and strace"
  exit 0
fi
work=$(mktemp -d)
live=$work/live copy=$work/copy
mkdir "$live" "$copy"
# Each image on a loop device of its own, let go of whole before the next
# is made: mount's own loop devices are released after umount returns, and
# a mount made meanwhile can meet the last one's file system still there
# ("Can't mount, would change RO state") and show another image's files.
attach() {  # IMAGE MOUNTPOINT [OPTIONS]
  local device
  device=$(losetup --find --show "$1")
  mount ${3:+-o "$3"} "$device" "$2"
}
detach() {  # MOUNTPOINT
  local device
  device=$(findmnt -n -o SOURCE "$1")
  umount "$1"
  losetup -d "$device"
  released() { ! losetup "$device" >/dev/null 2>&1; }
  until released; do sleep 0.01; done
}
cleanup() {
  detach "$live" 2>/dev/null || true
  detach "$copy" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The image before every run: inputs, old outputs, hard-linked outputs.
truncate -s 64M "$work/pristine.img"
mkfs.ext4 -q -F "$work/pristine.img"
attach "$work/pristine.img" "$live"
(
  cd "$live"
  for i in $(seq 1 20); do head -c $((i * 700)) /dev/urandom | tr -d '\300-\377' | tr 'a-m' 'a' > "i$i"; done
  for i in 14 15 16 17 18; do echo "old output $i" > "i$i.rle"; done
  for i in 19 20; do echo "old linked output $i" > "i$i.rle" && ln "i$i.rle" "other$i"; done
  echo "a new name" > single
  for i in 1 2 3 4 5; do "$tesmora" -p -o "u$i.rle" "i$i"; done
  echo "old unpacked 4" > u4 && echo "old unpacked 5" > u5 && ln u5 other-u5
  # A drop folder: its user may write in it, not read it.
  mkdir drop && chmod 1733 drop && cp i2 i3 i4 drop/
)
detach "$live"

# Each case: the command's arguments, the names it writes, and who runs it
# (root, or nobody for a folder that root could read).
batch_in=() batch_out=()
for i in $(seq 1 20); do batch_in+=("i$i") batch_out+=("i$i.rle"); done
cases=(
  "one new name|-p single|single.rle"
  "one replacement|-pf i14|i14.rle"
  "one in place|-pf i19|i19.rle other19"
  "a batch of 20|-pf ${batch_in[*]}|${batch_out[*]} other19 other20"
  "a batch of 5 unpacked|-uf u1.rle u2.rle u3.rle u4.rle u5.rle|u1 u2 u3 u4 u5 other-u5"
  "one new name in a drop folder|-p -o drop/d1.rle i1|drop/d1.rle|nobody"
  "a batch of 3 in a drop folder|-p drop/i2 drop/i3 drop/i4|drop/i2.rle drop/i3.rle drop/i4.rle|nobody"
)

# Runs the program on a fresh image (under strace with STRACE set, as the
# user AS names), copies the image at once (after WRITEBACK's names had their
# pages written back, as the kernel may do at any time with no journal
# commit), keeps what the live file system shows in $work/seen, and mounts
# the copy as after a reboot.
run() {
  local args=$1
  cp --sparse=always "$work/pristine.img" "$work/live.img"
  attach "$work/live.img" "$live" commit=600
  # shellcheck disable=SC2086
  (cd "$live" && ${STRACE:-} ${AS:-} "$tesmora" $args 2>/dev/null) && status=0 || status=$?
  # shellcheck disable=SC2086
  [ -z "${WRITEBACK:-}" ] || (cd "$live" && python3 -c '
import os, sys
for name in sys.argv[1:]:
    os.posix_fadvise(os.open(name, os.O_RDONLY), 0, 0, os.POSIX_FADV_DONTNEED)' $WRITEBACK)
  cp --sparse=always "$work/live.img" "$work/after.img"
  rm -rf "$work/seen" && cp -a "$live" "$work/seen"
  detach "$live"
  attach "$work/after.img" "$copy"
}

# The names saved in place, of which a power cut before the flush may leave
# the file partly old: each byte the old one's or the new one's, its length
# one of theirs (the promise of docs/saving.md).
in_place=" i19.rle other19 i20.rle other20 u5 other-u5 "

# Whether NAME after the cut holds OLD or NEW bytes (a file, or - for absent),
# or, saved in place, a mix of them.
holds_one_of() {
  local now=$copy/$1 old=$2 new=$3
  if [ ! -e "$now" ]; then [ "$old" = - ]; return; fi
  if [[ $in_place == *" $1 "* ]]; then
    python3 -c '
import sys
now, old, new = (open(p, "rb").read() for p in sys.argv[1:])
sys.exit(len(now) not in (len(old), len(new)) or
         any(b not in (old[i:i + 1], new[i:i + 1]) for i, b in enumerate(now[i:i + 1] for i in range(len(now)))))' \
      "$now" "$old" "$new"
    return
  fi
  { [ "$old" != - ] && cmp -s "$now" "$old"; } || { [ "$new" != - ] && cmp -s "$now" "$new"; }
}

mkdir "$work/old"
attach "$work/pristine.img" "$copy" ro && cp -a "$copy/." "$work/old/" && detach "$copy"
for c in "${cases[@]}"; do
  IFS='|' read -r what args outputs as <<< "$c"
  AS=
  [ -n "$as" ] && AS="setpriv --reuid=$as --regid=nogroup --clear-groups"
  # Ended normally: every name new, as the live file system showed it.
  run "$args"
  [ "$status" = 0 ] || fail "$what: exit status $status"
  rm -rf "$work/new" && cp -a "$work/seen" "$work/new"
  for name in $outputs; do
    cmp -s "$copy/$name" "$work/new/$name" || fail "$what, exit: $name is not new after the power cut"
  done
  detach "$copy"
  # Killed at a flush: every name old or new, whole.
  cuts=0
  # LeakSanitizer can't work under strace, so a sanitized build checks no
  # leaks in these runs.
  for ((k = 1; ; k++)); do
    STRACE="env ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:signal=SIGKILL:when=$k" \
      run "$args"
    if [ "$status" != $((128 + 9)) ]; then
      [ "$status" = 0 ] || fail "$what, under strace: exit status $status"
      detach "$copy"
      break
    fi
    cuts=$((cuts + 1))
    for name in $outputs; do
      old=- && [ -e "$work/old/$name" ] && old=$work/old/$name
      holds_one_of "$name" "$old" "$work/new/$name" || fail "$what, killed at flush $k: $name is neither old nor new"
    done
    detach "$copy"
    # The same, with the pages of what was saved in place written back
    # before the cut.
    written_back=$(for name in $outputs; do [[ $in_place != *" $name "* ]] || echo "$name"; done)
    [ -n "$written_back" ] || continue
    WRITEBACK=$written_back STRACE="env ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:signal=SIGKILL:when=$k" \
      run "$args"
    for name in $outputs; do
      old=- && [ -e "$work/old/$name" ] && old=$work/old/$name
      holds_one_of "$name" "$old" "$work/new/$name" ||
        fail "$what, killed at flush $k, pages written back: $name is neither old, new nor a mix of them"
    done
    detach "$copy"
  done
  echo "$what: new after the cut at exit; old or new after a kill at the k-th flush of any thread, k = 1 to $cuts"
done
echo "power cut: ${#cases[@]} cases, $failures failed"
[ "$failures" -eq 0 ]
