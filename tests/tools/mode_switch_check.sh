#!/usr/bin/env bash
# Under with_xorg_dummy.sh: starts the demo full screen (the command given)
# beside a window manager (openbox, which minimises and brings back windows
# as a desktop does) and watches the display mode through RandR. Two ways:
#   mode_switch_check.sh escape COMMAND...      Escape in the demo's window
#   mode_switch_check.sh focus-loss COMMAND...  another window takes the focus,
#                                               the demo's window is brought
#                                               back, then Escape
# Prints key=value lines:
#   desktop=WxH     the mode before the demo started
#   switched=WxH    the mode once the demo's window is up (1440x900 waited for)
#   focus_lost=WxH  (focus-loss) the mode once another window has the focus
#   minimised=1     (focus-loss) the demo's window was then taken off the screen
#   running=1       (focus-loss) the demo was still running then
#   regained=WxH    (focus-loss) the mode once the demo's window is back
#   status=N        the demo's exit status
#   ended=WxH       the mode after the demo ended
# Every wait is bounded; a demo still running after them is killed (status=killed).
set -u
way=$1
shift
mode() { xrandr | awk '/\*/ { print $1; exit }'; }
# shellcheck source=demo_child.sh
. "$(dirname "$0")/demo_child.sh"
wait_for_mode() { # MODE SECONDS: true once the mode is current
  for _ in $(seq $(($2 * 10))); do
    [ "$(mode)" = "$1" ] && return 0
    running || return 1
    sleep 0.1
  done
  return 1
}
wait_for_window() { # XDOTOOL-SEARCH-ARGUMENTS...: prints the first visible match's id, 30 s at most
  for _ in $(seq 300); do
    found=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  return 1
}
scratch=$(mktemp -d)
wm=
other=
cleanup() {
  [ -n "$other" ] && kill "$other" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
# openbox keeps its log under the cache folder: this run's own.
XDG_CACHE_HOME=$scratch XDG_CONFIG_HOME=$scratch openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
desktop=$(mode)
echo "desktop=$desktop"
start_demo "$@"
wait_for_demo_window 120
wait_for_mode 1440x900 60
echo "switched=$(mode)"
[ -n "$window" ] && xdotool windowactivate "$window" 2>/dev/null
# The demo is playing (its pictures loaded, frames on the screen) before the
# focus moves: a busy wine takes its time to make the window the active one,
# and a focus lost before that never reaches the program.
size=$(mode)
for _ in $(seq 120); do
  ffmpeg -v error -y -f x11grab -video_size "$size" -i "$DISPLAY" -frames:v 1 -f rawvideo -pix_fmt gray \
    "$scratch/shot.gray" 2>/dev/null &&
    od -An -tu1 -v "$scratch/shot.gray" | awk '{ for (i = 1; i <= NF; i++) if ($i > 40) exit 1 }' || break
  running || break
  sleep 0.5
done
sleep 0.5 # the focus event reaches the program before the next one
if [ "$way" = focus-loss ]; then
  # A plain X client takes the focus, as another program would.
  xlogo -geometry 64x64+0+0 2>/dev/null &
  other=$!
  other_window=$(wait_for_window --class xlogo) && xdotool windowactivate "$other_window" 2>/dev/null
  wait_for_mode "$desktop" 15
  echo "focus_lost=$(mode)"
  for _ in $(seq 50); do
    xwininfo -id "$window" 2>/dev/null | grep -q 'IsUnMapped' && { echo "minimised=1"; break; }
    sleep 0.1
  done
  running && echo "running=1"
  # Brought back, as a click on its taskbar button does.
  [ -n "$window" ] && xdotool windowactivate "$window" 2>/dev/null
  wait_for_mode 1440x900 15
  echo "regained=$(mode)"
  sleep 0.5
fi
xdotool key Escape
end_demo 180
echo "ended=$(mode)"
