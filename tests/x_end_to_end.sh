#!/usr/bin/env bash
# The whole job from the keyboard alone, as a user does it under a real X
# server and window manager: twice Load a file, Go!, Save, the second Load
# right after the first Save, then Unpack, then a file named on the command
# line; each saved file is compared byte for byte with what it must hold. No clicks, and no focus given by hand: after every
# dialog the main window must have the keyboard by itself.
# Every key is typed once what it goes to is there: a menu shown, a dialog or
# box with the keyboard; a check that something does not happen is made once
# the program has answered after the keys (x_message ping).
# Usage: x_end_to_end.sh TESMORA X_MESSAGE (inside xvfb-run)
set -euo pipefail
app=$1 x_message=$2
source "$(dirname "$0")/x_window.sh"
work=$(mktemp -d)
trap 'kill "${pid:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

start_openbox

# 3 x 'A', 'B', 'C', 70 zero bytes, one 0xC5: C3 41 42 43 FF 00 C7 00 C1 C5.
printf 'AAABC' >"$work/in.bin"
head -c 70 /dev/zero >>"$work/in.bin"
printf '\xc5' >>"$work/in.bin"
printf '\xc3\x41\x42\x43\xff\x00\xc7\x00\xc1\xc5' >"$work/one.expected"
# A second file whose name starts the first's, saved under a name that
# starts an existing file's: the names typed must be the names used.
printf 'xxxxxxxxyz' >"$work/in"
printf '\xc8\x78\x79\xc1\x7a' >"$work/two.expected"
printf 'keep me' >"$work/two.rle.bak"

# Opens the menu with Alt+$1 and picks item $2 once the menu shows, as a
# user sees the menu before picking from it; first, a menu picked from before
# must have closed. $3 counts the windows shown besides a menu (1, or 2 while
# a refusal box waits).
menu() {
  local windows=${3:-1}
  wait_for 15 windows_shown "$windows" || fail "before Alt+$1: $(shown_windows) windows shown, not $windows"
  xdotool key "alt+$1"
  wait_for 15 more_windows_than "$windows" || fail "Alt+$1 showed no menu"
  xdotool key "$2"
}

# Waits for the error box, which is titled as the main window is, to have
# the keyboard; sets error_box to it.
box_is_focused() { error_box=$(focused); [ -n "$error_box" ] && [ "$error_box" != "$window" ] && is_focused "Tesmora v0.1"; }
error_box_has_keyboard() {
  wait_for 15 box_is_focused || fail "no error box has the keyboard after $1; \"$(focused_name)\" has"
}
main_window_is_focused() { [ "$(focused)" = "$window" ]; }

# Takes the main window's picture into $1, once the program has drawn what
# the keys before asked for.
picture() {
  handled
  import -window "$window" "$1"
}

# Types a path into the file dialog titled $1, once it has the keyboard,
# and presses Return until the dialog takes the name. The dialog gives its
# name box the focus before it is shown. The name box's list of completions
# comes up once the folder it names has loaded, which can be after the name
# is typed: a Return then closes the list, as the user sees, and the next
# one takes the name.
choose_only() {
  has_keyboard "$1"
  xdotool type --delay 0 "$2"
  for _ in 1 2; do
    handled
    dialog_shown "$1" || return 0
    xdotool key Return
  done
  handled
  ! dialog_shown "$1" || fail "the dialog \"$1\" did not take the name $2"
}

# The same, and then the main window must have the keyboard again.
choose() {
  choose_only "$@"
  has_keyboard "Tesmora v0.1"
}

# Waits for $1 to be saved and compares it with $2. A save names a file only
# once it is whole.
saved_as() {
  wait_for 15 test -s "$1" || fail "$(basename "$1") was not saved within 15 s"
  cmp "$2" "$1" || fail "$(basename "$1") differs: $(od -An -tx1 "$1" 2>&1)"
}

start
has_keyboard "Tesmora v0.1"

# The refusal box has no owner, also when the main window was active: at
# most it stands for the whole program (Qt makes a box with no owner
# transient for its client leader), never for the main window.
truncate -s 70000 "$work/big"
menu f l
choose_only Open "$work/big"
has_keyboard "Yo Bro!"
box=$(focused)
owner=$(xprop -id "$box" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*' || true)
[ -z "$owner" ] || [ "$((owner))" != "$window" ] || fail "the refusal box is owned by the main window"
xdotool key Return
has_keyboard "Tesmora v0.1"

for round in one two; do
  source_file=$work/in.bin saved=$work/one.rle
  [ $round = two ] && source_file=$work/in saved=$work/two.rle
  menu f l
  choose Open "$source_file"
  menu c g
  menu f s
  choose "Save As" "$saved"
  saved_as "$saved" "$work/$round.expected"
done
[ "$(cat "$work/two.rle.bak")" = "keep me" ] || fail "two.rle.bak was changed"

# Unpack the first stream: the save dialog, titled with the figures, which
# it may cover, proposes a name, which the user selects whole and types over.
figure=$("$app" -u -c -v "$work/one.rle" 2>&1 >/dev/null | grep -o -- '-\?[0-9]*%$')
unpacked_title="Save As (Size Uncompressed: $(stat -c %s "$work/in.bin"), Size Compressed: $(stat -c %s "$work/one.rle"), Compression: $figure)"
menu f u
choose_only Open "$work/one.rle"
has_keyboard "$unpacked_title"
xdotool key ctrl+a
choose "$unpacked_title" "$work/unpacked.bin"
saved_as "$work/unpacked.bin" "$work/in.bin"

# Unpacked over a file that is there, the dialog asks first: No (Return, the
# default) keeps it and leaves the dialog open, Escape cancels; Yes (Alt+Y)
# writes it.
printf 'keep me' >"$work/kept.bin"
for answer in no yes; do
  menu f u
  choose_only Open "$work/one.rle"
  has_keyboard "$unpacked_title"
  dialog=$(focused)
  xdotool key ctrl+a
  xdotool type --delay 0 "$work/kept.bin"
  # Return takes the name, after a first one that closes the name
  # completer's list where it shows; then the question, titled as its
  # dialog, shows over it.
  question_shown() {
    local id
    for id in $(xdotool search --onlyvisible --classname tesmora 2>/dev/null); do
      [ "$id" != "$dialog" ] && [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$unpacked_title" ] && return 0
    done
    return 1
  }
  for _ in 1 2; do
    handled
    question_shown && break
    xdotool key Return
  done
  question_has_keyboard() { [ "$(focused)" != "$dialog" ] && is_focused "$unpacked_title"; }
  wait_for 15 question_has_keyboard || fail "Unpack over kept.bin asked nothing; \"$(focused_name)\" has the keyboard"
  if [ $answer = no ]; then
    xdotool key Return
    wait_for 15 windows_shown 2 || fail "No did not go back to the dialog"
    has_keyboard "$unpacked_title"
    xdotool key Escape
    has_keyboard "Tesmora v0.1"
    [ "$(cat "$work/kept.bin")" = "keep me" ] || fail "No wrote over kept.bin"
  else
    xdotool key alt+y
    has_keyboard "Tesmora v0.1"
    wait_for 15 cmp -s "$work/in.bin" "$work/kept.bin" || fail "Yes did not write kept.bin: $(cat "$work/kept.bin")"
  fi
done
[ ! -e "$work/two.RLE" ] && [ ! -e "$work/one.rle.RLE" ] || fail "a name was saved with a suffix not typed: $(ls "$work")"
menu f e
ended "File > Exit"

# A file named on the command line is loaded at start.
start "$work/in"
has_keyboard "Tesmora v0.1"
menu c g
picture "$work/direct.png"
menu f s
choose "Save As" "$work/three.rle"
saved_as "$work/three.rle" "$work/two.expected"

# While a refusal box waits (Load's, then Unpack's), the user goes to the
# main window with the window manager's Alt+Tab and loads another file there;
# once the box is answered and Go! run, the window shows exactly what it
# showed above, when that file was loaded and packed with no box in between.
# The error box, by contrast, holds the whole program: no command runs while
# it shows.
head -c 131071 /dev/zero >"$work/long.rle"
: >"$work/empty"
for refused in "l big" "u long.rle"; do
  menu f "${refused% *}"
  choose_only Open "$work/${refused#* }"
  has_keyboard "Yo Bro!"
  xdotool key alt+Tab
  has_keyboard "Tesmora v0.1"
  menu f l 2
  choose Open "$work/in"
  xdotool key alt+Tab
  has_keyboard "Yo Bro!"
  xdotool key Return
  has_keyboard "Tesmora v0.1"
  menu c g
  picture "$work/nested.png"
  differ=$(compare -metric AE "$work/nested.png" "$work/direct.png" null: 2>&1) ||
    fail "after a Load made while the refusal box of '$refused' waited, $differ pixels of the window differ from that file's figures"
done
rm "$work"/*.png
# Go! of an empty file ends in the error box (a division by zero).
menu f l
choose Open "$work/empty"
menu c g
error_box_has_keyboard "Go! of an empty file"
# Alt+Tab gives the main window the keyboard, which the program hands
# straight back to the box; Alt+F opens nothing, wherever it goes.
xdotool key alt+Tab alt+f
handled
[ "$(shown_windows)" -eq 2 ] || fail "a menu opened while the error box showed"
box_is_back() { [ "$(focused)" = "$error_box" ]; }
wait_for 15 box_is_back || fail "the error box did not take the keyboard back; \"$(focused_name)\" has it"
xdotool key Return
menu f e
ended "File > Exit"

# Under a file-size limit set before the program starts, a 6000-byte stream
# can't be saved: the error box says so and every name stays as it was, for
# a new name and for a file with two links; the program goes on.
for _ in $(seq 1500); do printf '\300\301'; done >"$work/high"
printf 'linked before' >"$work/linked.rle"
ln "$work/linked.rle" "$work/linked-too"
files_before=$(ls -a "$work")
app=prlimit start --fsize=2048 "$app" "$work/high"
has_keyboard "Tesmora v0.1"
menu c g
for name in new.rle linked.rle; do
  menu f s
  choose_only "Save As" "$work/$name"
  error_box_has_keyboard "a save past the file-size limit"
  kill -0 "$pid" 2>/dev/null || fail "the program ended on a save past the file-size limit"
  xdotool key Return
  wait_for 15 main_window_is_focused || fail "the main window does not have the keyboard after the error box"
done
[ "$(ls -a "$work")" = "$files_before" ] || fail "names changed past the file-size limit: $(ls -a "$work")"
[ "$(cat "$work/linked-too")" = "linked before" ] || fail "the linked file was changed: $(cat "$work/linked-too")"
menu f e
ended "File > Exit"
echo "end to end: files loaded by dialog and command line, packed, saved and unpacked from the keyboard alone, as expected; a Load while a refusal box waited left its own figures; a save past a file-size limit said so and changed nothing"
