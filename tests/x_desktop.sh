#!/usr/bin/env bash
# The window at home on a desktop, under a real X server with openbox, by
# the keyboard alone: its own icon on the window (_NET_WM_ICON); under
# German, Qt's own dialog titled in German while the menu bar keeps the
# program's texts; the figures after Load and Go! readable at 4.5 : 1 or
# better on a screenshot, also with a dark palette (qt6ct's, as a user sets
# it); a packed file named on the command line unpacked, as "Open With"
# does; and the error box wide enough for its whole title.
# Usage: x_desktop.sh TESMORA X_MESSAGE (inside xvfb-run)
set -euo pipefail
app=$1 x_message=$2
source "$(dirname "$0")/x_window.sh"
work=$(mktemp -d)
trap 'kill "${pid:-}" "${wm:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
unset QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE LANGUAGE LC_ALL
export LANG=C.UTF-8
printf 'aaaaaaaaaabbbbbbbbbbbbbcd%.0s' {1..100} > "$work/notes.txt"
: > "$work/empty"

start_openbox
# For the program, data folders of the test's own, with no icon theme: the
# one the package installs on this machine, if it is installed, is not
# looked at.
export XDG_DATA_HOME=$work/data XDG_DATA_DIRS=$work/data

# The icon, from the program's own rasters (a build run in place has no
# icon theme): each size with its pixels.
start "$work/notes.txt"
icon=$(xprop -id "$window" -notype _NET_WM_ICON)
for size in 32 64 128; do
  grep -q "Icon ($size x $size)" <<<"$icon" || fail "_NET_WM_ICON holds no $size x $size icon: $(head -c 300 <<<"$icon")"
done
"$x_message" "$window" close
ended "the close request"

# With an icon theme that has the program's scalable icon, as an installed
# package gives, the window takes the theme's once it is drawn: one image,
# not the three rasters.
mkdir -p "$work/themed/icons/hicolor/scalable/apps"
printf '[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n[scalable/apps]\nSize=128\nMinSize=16\nMaxSize=512\nType=Scalable\n' \
  >"$work/themed/icons/hicolor/index.theme"
cp "$(dirname "$0")/../desktop/org.tesmora.tesmora.svg" "$work/themed/icons/hicolor/scalable/apps/"
XDG_DATA_HOME=$work/themed XDG_DATA_DIRS=$work/themed start "$work/notes.txt"
themed() { ! xprop -id "$window" -notype _NET_WM_ICON | grep -q "Icon (32 x 32)"; }
wait_for 15 themed || fail "with an icon theme that has the program's icon, the window kept its own rasters"
"$x_message" "$window" close
ended "the close request, with an icon theme"

# The figures after Go!, on a screenshot, against the same window before
# them: the pixels that changed inside the boxes are the figures' text.
screenshot() { import -window "$window" "$1"; }
contrast_after_go() {
  start "$work/notes.txt"
  wait_for 15 is_active || fail "openbox did not give the window the keyboard"
  screenshot "$work/before.png"
  xdotool key alt+c
  wait_for 15 more_windows_than 1 || fail "Alt+C showed no menu"
  xdotool key Return
  wait_for 15 windows_shown 1 || fail "the menu stayed open"
  # The window is drawn whole at once: the first picture that differs holds
  # every figure.
  drawn() { screenshot "$work/after.png" && [ "$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1)" != 0 ]; }
  wait_for 15 drawn || fail "Go! changed nothing in the window"
  "$x_message" "$window" close
  ended "the close request"
  python3 "$(dirname "$0")/text_contrast.py" "$work/before.png" "$work/after.png"
}
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; }
ratio=$(contrast_after_go)
awk -v r="$ratio" 'BEGIN { exit !(r >= 4.5) }' || fail "the figures stand at $ratio : 1 against their boxes"
mkdir -p "$XDG_CONFIG_HOME/qt6ct"
printf '[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\nstyle=Fusion\n' \
  > "$XDG_CONFIG_HOME/qt6ct/qt6ct.conf"
dark_ratio=$(QT_QPA_PLATFORMTHEME=qt6ct contrast_after_go)
awk -v r="$dark_ratio" 'BEGIN { exit !(r >= 4.5) }' ||
  fail "with a dark palette, the figures stand at $dark_ratio : 1 against their boxes"

# Under German: Qt's open dialog says "Öffnen"; the menu bar is the
# program's own, as in English (the same picture).
start "$work/notes.txt"
wait_for 15 is_active || fail "openbox did not give the window the keyboard"
import -window "$window" -crop 200x20+0+0 "$work/menu-en.png"
xdotool key alt+f l
# A window of the program's named $1 exactly, as it sets the name (UTF-8).
wait_for 15 dialog_shown Open || fail "Load showed no dialog titled \"Open\" in English"
xdotool key Escape
wait_for 15 windows_shown 1 || fail "Escape left the dialog open"
"$x_message" "$window" close
ended "the close request"
LANG=de_DE.UTF-8 start "$work/notes.txt"
wait_for 15 is_active || fail "openbox did not give the window the keyboard"
import -window "$window" -crop 200x20+0+0 "$work/menu-de.png"
[ "$(compare -metric AE "$work/menu-en.png" "$work/menu-de.png" null: 2>&1)" = 0 ] ||
  fail "the menu bar under German is not the one under English"
xdotool key alt+f l
wait_for 15 dialog_shown 'Öffnen' || fail "Load under German showed no dialog titled \"Öffnen\""
xdotool key Escape
wait_for 15 windows_shown 1 || fail "Escape left the dialog open"
"$x_message" "$window" close
ended "the close request"

# A packed file named on the command line: its figures, then where to write.
"$app" -p "$work/notes.txt"
mv "$work/notes.txt" "$work/notes.was"
start "$work/notes.txt.rle"
title="Save As (Size Uncompressed: $(stat -c %s "$work/notes.was"), Size Compressed: $(stat -c %s "$work/notes.txt.rle"), Compression: $("$app" -u -c -v "$work/notes.txt.rle" 2>&1 >/dev/null | grep -o -- '-\?[0-9]*%$'))"
wait_for 15 dialog_shown "$title" || fail "a packed file at start showed no dialog of where to write, titled \"$title\""
wait_for 15 has_keyboard "$title"
xdotool key Return
wait_for 15 windows_shown 1 || fail "the dialog stayed open"
# Written once the dialog is gone.
wait_for 15 cmp -s "$work/notes.txt" "$work/notes.was" || fail "the packed file named at start did not come back whole"
"$x_message" "$window" close
ended "the close request"

# The error box (Go! on an empty file) is at least as wide as the main
# window, whose frame shows the same title whole.
outer_width() {
  local width left right
  width=$(xwininfo -id "$1" | sed -n 's/.*Width: *//p')
  IFS=', ' read -r left right _ < <(xprop -id "$1" _NET_FRAME_EXTENTS | grep -o '[0-9, ]*$')
  echo $((width + left + right))
}
start "$work/empty"
wait_for 15 is_active || fail "openbox did not give the window the keyboard"
xdotool key alt+c
wait_for 15 more_windows_than 1 || fail "Alt+C showed no menu"
xdotool key Return
box_shown() { box=$(xdotool search --onlyvisible --name '^Tesmora v0\.1$' | grep -vx "$window" | head -n 1) && [ -n "$box" ]; }
wait_for 15 box_shown || fail "Go! on an empty file showed no error box"
wait_for 15 test -n "$(xprop -id "$box" _NET_FRAME_EXTENTS 2>/dev/null | grep -o '[0-9]')"
[ "$(outer_width "$box")" -ge "$(outer_width "$window")" ] ||
  fail "the error box is $(outer_width "$box") wide outside, narrower than the window's $(outer_width "$window"): its title is cut"
xdotool key Return
wait_for 15 windows_shown 1 || fail "Return left the error box open"
"$x_message" "$window" close
ended "the close request"
echo "desktop: icon 32, 64 and 128; figures at $ratio : 1, $dark_ratio : 1 with a dark palette; Qt's dialog in German, the menu bar as in English; a packed file at start unpacked; the error box's title whole"
