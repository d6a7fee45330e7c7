# Sourced by the tests that drive the program under a real X server, or
# under a Wayland compositor of its own (sway); the sourcing script sets app
# to the program's path.

# A failure keeps a picture of the screen as it then was, beside the run:
# the X server's, or with none, the compositor's.
fail() {
  echo "FAIL: $*" >&2
  local picture=$PWD/$(basename "$0" .sh).failure.png
  if [ -n "${DISPLAY:-}" ]; then import -window root "$picture"; else grim "$picture"; fi 2>/dev/null &&
    echo "the screen then: $picture" >&2
  exit 1
}

# Waits up to five seconds for the program started as $pid to end, and checks
# that it ended with 0; $1 says what ended it. Where $app_log names a file,
# the failure shows the end of what the program wrote there.
ended() {
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || fail "$1: ended with status $?${app_log:+: $(tail -30 "$app_log")}"; return 0; }
    sleep 0.1
  done
  kill "$pid"
  fail "$1: the program did not end"
}

# Starts the program with the arguments given; sets pid, and window to its
# main window's id.
start() {
  "$app" "$@" 2>/dev/null &
  pid=$!
  window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Tesmora v0\.1$' | head -n 1) \
    || fail "no window named \"Tesmora v0.1\" within 10 seconds"
}

# The server's keyboard takes the key map of the device that typed last, so
# the first key the tests type switches it to xdotool's, and a window manager
# or compositor running then reloads its key bindings and misses the keys
# that come meanwhile. One key typed before either starts makes the switch
# first, as on a desktop, whose keyboard has always typed before.
type_first_key() { xdotool key shift; }

# Starts the openbox window manager, as on a Debian desktop, with Debian's
# own settings (not those of whoever runs the tests), and waits until it is
# ready: a window mapped while it still starts up is never managed. The
# pointer rests in a corner first, wherever the server put it, and the
# keyboard has typed.
start_openbox() {
  local ready
  ready=$(mktemp -u)
  xdotool mousemove 0 0
  type_first_key
  openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml --startup "touch $ready" >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 100); do [ -e "$ready" ] && break; sleep 0.1; done
  [ -e "$ready" ] || fail "openbox did not start"
  rm -f "$ready"
}
