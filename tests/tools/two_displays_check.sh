#!/usr/bin/env bash
# Under with_xorg_dummy.sh: turns on a second output, DUMMY1 at 1280x1024 to
# the right of the first (DUMMY0, 1920x1080 with a 1440x900 mode), runs the
# demo (the command given) and reports where its window went. The first
# argument is the first output's mode to wait for while the demo plays (30 s
# at most): 1440x900 where it switches, 1920x1080 where it must not.
#   two_displays_check.sh FIRST_MODE COMMAND...
# Prints key=value lines:
#   position=X,Y geometry=WxH   the demo's window, once it is on the screen
#   first=WxH second=WxH        the two outputs' modes then
#   status=N                    the demo's exit status (after Escape, or its own end)
set -u
want=$1
shift
xrandr --addmode DUMMY1 1280x1024 && xrandr --output DUMMY1 --mode 1280x1024 --right-of DUMMY0 ||
  { echo "two_displays_check: cannot turn on the second output" >&2; exit 1; }
# A polling query: the server takes in the new output before the demo asks.
xrandr >/dev/null
mode() { xrandr --current | awk -v o="$1" '$1 == o { on = 1; next } on && /\*/ { print $1; exit }'; }
# shellcheck source=demo_child.sh
. "$(dirname "$0")/demo_child.sh"
start_demo "$@"
if wait_for_demo_window 60; then
  for _ in $(seq 300); do
    [ "$(mode DUMMY0)" = "$want" ] && break
    sleep 0.1
  done
  xdotool getwindowgeometry "$window" |
    sed -n 's/ *Position: \([0-9]*\),\([0-9]*\).*/position=\1,\2/p; s/ *Geometry: /geometry=/p'
  echo "first=$(mode DUMMY0)"
  echo "second=$(mode DUMMY1)"
  xdotool key --window "$window" Escape
fi
end_demo 60
