#!/usr/bin/env bash
# Runs a command under an X server of its own that can really switch display
# modes: Xorg with its dummy driver (xserver-xorg-video-dummy), a 1920x1080
# desktop, and a 1440x900 mode added through RandR unless --no-1440x900 is
# given (a monitor that lacks the demo's mode). Xorg picks its own display
# number (-displayfd), so runs side by side never share a server.
#   with_xorg_dummy.sh [--no-1440x900] COMMAND [ARGUMENTS...]
# The command finds the output's name in KORVESSA_XRANDR_OUTPUT. Xorg needs
# root here (no setuid wrapper is installed); exits 77 when it cannot start.
set -u
add_mode=1
if [ "${1:-}" = --no-1440x900 ]; then
  add_mode=0
  shift
fi
# shellcheck source=../../scripts/lib/x_server.sh
. "$(dirname "$0")/../../scripts/lib/x_server.sh"
x_server_scratch
dir=$x_folder
server=$(command -v Xorg || echo /usr/lib/xorg/Xorg)
if [ ! -x "$server" ] || [ ! -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] || [ "$(id -u)" != 0 ]; then
  echo "with_xorg_dummy: needs Xorg with the dummy driver, run as root" >&2
  exit 77
fi
# No input devices: keys come through XTEST (xdotool), and the machine's own
# devices are left alone.
cat >"$dir/xorg.conf" <<'EOF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1920x1080"
    Virtual 1920 1080
  EndSubSection
EndSection
EOF
mkdir "$dir/no-snippets"
start_x_server "$dir" "$server" -noreset -nolisten tcp -config "$dir/xorg.conf" -configdir "$dir/no-snippets" \
  -logfile "$dir/log"
case $? in
  0) ;;
  1)
    echo "with_xorg_dummy: Xorg did not start: $(grep -m1 '(EE)' "$dir/log" 2>/dev/null || tail -n 1 "$dir/x_server.log")" >&2
    exit 77
    ;;
  *)
    echo "with_xorg_dummy: Xorg gave no display number" >&2
    exit 1
    ;;
esac
output=$(xrandr | awk '/ connected/ { print $1; exit }')
[ -n "$output" ] || { echo "with_xorg_dummy: RandR shows no output" >&2; exit 1; }
export KORVESSA_XRANDR_OUTPUT=$output
if [ "$add_mode" = 1 ] && ! xrandr | grep -q '^ *1440x900 '; then
  # A 60 Hz 1440x900 mode, with the timings cvt gives it.
  xrandr --newmode 1440x900 106.50 1440 1528 1672 1904 900 903 909 934 -hsync +vsync &&
    xrandr --addmode "$output" 1440x900 || { echo "with_xorg_dummy: cannot add the 1440x900 mode" >&2; exit 1; }
fi
"$@"
