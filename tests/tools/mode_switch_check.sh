#!/usr/bin/env bash
# Under with_xorg_dummy.sh: starts the demo full screen (the command given)
# and watches the display mode through RandR. One of two ways to leave:
#   mode_switch_check.sh escape COMMAND...      Escape in the demo's window
#   mode_switch_check.sh focus-loss COMMAND...  another window takes the focus,
#                                               then the demo's window and Escape
# Prints key=value lines:
#   desktop=WxH     the mode before the demo started
#   switched=WxH    the mode once the demo's window is up (1440x900 waited for)
#   focus_lost=WxH  (focus-loss) the mode once another window has the focus
#   running=1       (focus-loss) the demo was still running then
#   status=N        the demo's exit status
#   ended=WxH       the mode after the demo ended
# Every wait is bounded; a demo still running after them is killed (status=killed).
set -u
way=$1
shift
mode() { xrandr | awk '/\*/ { print $1; exit }'; }
# Running, not ended and waiting to be reaped (kill -0 would say yes to that).
running() { [ "$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1)" != "" ] &&
  [ "$(sed 's/.*) //' "/proc/$pid/stat" | cut -c1)" != Z ]; }
wait_for_mode() { # MODE SECONDS: true once the mode is current
  for _ in $(seq $(($2 * 10))); do
    [ "$(mode)" = "$1" ] && return 0
    running || return 1
    sleep 0.1
  done
  return 1
}
desktop=$(mode)
echo "desktop=$desktop"
"$@" & pid=$!
window=
for _ in $(seq 1200); do
  window=$(xdotool search --onlyvisible --name '^korvessa$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  running || break
  sleep 0.1
done
wait_for_mode 1440x900 60
echo "switched=$(mode)"
# Without a window manager nobody gives the window the keyboard focus.
[ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null
sleep 0.5 # the focus event reaches the program before the next one
if [ "$way" = escape ]; then
  xdotool key Escape
else
  # A plain X client takes the focus, as another program would.
  xlogo -geometry 64x64+0+0 2>/dev/null & other=$!
  other_window=
  for _ in $(seq 100); do
    other_window=$(xdotool search --onlyvisible --class xlogo 2>/dev/null | head -1)
    [ -n "$other_window" ] && break
    sleep 0.1
  done
  [ -n "$other_window" ] && xdotool windowfocus "$other_window"
  wait_for_mode "$desktop" 15
  echo "focus_lost=$(mode)"
  running && echo "running=1"
  kill "$other" 2>/dev/null
  [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null
  sleep 0.5
  xdotool key Escape
fi
for _ in $(seq 1800); do
  running || break
  sleep 0.1
done
if running; then
  kill -9 "$pid"
  echo "status=killed"
else
  wait "$pid"
  echo "status=$?"
fi
echo "ended=$(mode)"
