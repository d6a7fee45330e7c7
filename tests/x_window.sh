# Sourced by the tests that drive the program under a real X server, or
# under a Wayland compositor of its own (sway); the sourcing script sets app
# to the program's path, and under X x_message to tests/x_message's.

# A failure keeps a picture of the screen as it then was, beside the run:
# the X server's, or with none, the compositor's.
fail() {
  echo "FAIL: $*" >&2
  local picture=$PWD/$(basename "$0" .sh).failure.png
  if [ -n "${DISPLAY:-}" ]; then import -window root "$picture"; else grim "$picture"; fi 2>/dev/null &&
    echo "the screen then: $picture" >&2
  exit 1
}

# wait_for SECONDS COMMAND...: waits until COMMAND succeeds, for at most
# SECONDS; fails (returns 1) if it never does. Neither the X server nor a
# compositor tells a shell of a change as it comes, so their state is read
# again every 10 ms.
wait_for() {
  local deadline=$((${EPOCHREALTIME//[!0-9]/} + $1 * 1000000))
  shift
  until "$@"; do
    [ "${EPOCHREALTIME//[!0-9]/}" -lt "$deadline" ] || return 1
    sleep 0.01
  done
}

# Waits for the program started as $pid to end, and checks that it ended
# with 0; $1 says what ended it. Where $app_log names a file, the failure
# shows the end of what the program wrote there.
gone() { ! kill -0 "$pid" 2>/dev/null; }
ended() {
  wait_for 5 gone ||
    fail "$1: the program did not end within 5 s${app_log:+: $(grep -E 'popup|key\(|\] (\{[^}]*\} )?[a-z]' "$app_log" | tail -30)}"
  wait "$pid" || fail "$1: ended with status $?${app_log:+: $(tail -30 "$app_log")}"
}

# Starts the program with the arguments given; sets pid, and window to its
# main window's id.
start() {
  "$app" "$@" 2>/dev/null &
  pid=$!
  main_window_shown() { window=$(xdotool search --onlyvisible --name '^Tesmora v0\.1$' 2>/dev/null | head -n 1) && [ -n "$window" ]; }
  wait_for 15 main_window_shown || fail "no window named \"Tesmora v0.1\" within 15 s"
}

# How many windows of the program are shown: the main window, and any menu,
# dialog or box open over it; whether exactly $1 are, or more than $1.
shown_windows() { xdotool search --onlyvisible --classname tesmora 2>/dev/null | wc -l; }
windows_shown() { [ "$(shown_windows)" -eq "$1" ]; }
# Whether a window of the program named exactly $1 is shown.
dialog_shown() {
  local id
  for id in $(xdotool search --onlyvisible --classname tesmora 2>/dev/null); do
    [ "$(xdotool getwindowname "$id" 2>/dev/null)" = "$1" ] && return 0
  done
  return 1
}
more_windows_than() { [ "$(shown_windows)" -gt "$1" ]; }

# The window that has the X server's keyboard focus, and its name. A key
# typed once a window has it goes to that window: the program takes its
# events in the order the server sends them.
focused() { xdotool getwindowfocus 2>/dev/null || true; }
focused_name() { xdotool getwindowfocus getwindowname 2>/dev/null || true; }
is_focused() { [ "$(focused_name)" = "$1" ]; }
# Waits for the window named $1 to have the keyboard.
has_keyboard() {
  wait_for 15 is_focused "$1" || fail "\"$1\" does not have the keyboard within 15 s; \"$(focused_name)\" has"
}

# What the program's log of the Wayland protocol ($app_log, written with
# WAYLAND_DEBUG=1) says: how many lines match the extended regular
# expression $1 (" -> " marks a request of the program's, the rest are
# events it took); and whether the compositor has shown more menus than $1.
# An object shows as interface@id, or interface#id from libwayland 1.23 on
# (Debian 13), which also puts a queue's name before an event of a queue's:
# a pattern names an object as interface$id.
id='[@#][0-9]+'
menu_shown="xdg_popup$id\\.configure\\("
said() { grep -cE -- "$1" "$app_log" || true; }
menus_since() { [ "$(said "$menu_shown")" -gt "$1" ]; }
# Whether the program has taken its window for the active one, since it last
# got the keyboard: Qt makes a window active, and its shortcuts live, on the
# answer to the round trip (wl_display.sync) it asks for on wl_keyboard.enter,
# not on the enter itself.
active() {
  awk '
    /wl_keyboard[@#][0-9]+\.enter\(/ { entered = 1; callback = ""; answered = 0; next }
    entered && callback == "" && match($0, / -> wl_display[@#]1\.sync\(new id wl_callback[@#][0-9]+\)/) {
      callback = substr($0, RSTART, RLENGTH)
      sub(/.*wl_callback[@#]/, "", callback)
      sub(/\)$/, "", callback)
      next
    }
    callback != "" && $0 ~ ("wl_callback[@#]" callback "\\.done\\(") { answered = 1 }
    END { exit !answered }' "$app_log"
}

# A round trip through the program: once it returns, the program has
# handled every key typed before.
handled() { "$x_message" "$window" ping || fail "the program did not answer"; }

# The server's keyboard takes the key map of the device that typed last, so
# the first key the tests type switches it to xdotool's, and a window manager
# or compositor running then reloads its key bindings and misses the keys
# that come meanwhile. One key typed before either starts makes the switch
# first, as on a desktop, whose keyboard has always typed before.
type_first_key() { xdotool key shift; }

# Starts the openbox window manager, as on a Debian desktop, with Debian's
# own settings (not those of whoever runs the tests) or those of the file
# $1, and waits until it is
# ready: a window mapped while it still starts up is never managed. The
# pointer rests in a corner first, wherever the server put it, and the
# keyboard has typed.
start_openbox() {
  local ready config=${1:-/etc/xdg/openbox/rc.xml}
  ready=$(mktemp -u)
  xdotool mousemove 0 0
  type_first_key
  openbox --sm-disable --config-file "$config" --startup "touch $ready" >/dev/null 2>&1 &
  wm=$!
  wait_for 15 test -e "$ready" || fail "openbox did not start within 15 s"
  rm -f "$ready"
}

# Runs the check tests/$1 (a Python script) with the arguments after it, on
# a session bus of its own, under openbox, once the accessibility bus is told
# that a screen reader runs (as Orca tells it; Qt then joins the bus).
screen_reader_check() {
  dbus-run-session -- bash -c '
    source "$0"
    start_openbox
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status string:ScreenReaderEnabled variant:boolean:true >/dev/null ||
      fail "the accessibility bus would not start"
    check=$1
    shift
    /usr/bin/python3 "$(dirname "$0")/$check" "$@"
  ' "${BASH_SOURCE[0]}" "$@"
}
