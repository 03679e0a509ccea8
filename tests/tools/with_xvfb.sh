#!/usr/bin/env bash
# Runs a command under a fresh Xvfb screen whose display number Xvfb picks
# itself (-displayfd), so tests running side by side never share or race for
# a server (xvfb-run -a can give two of them the same number).
#   with_xvfb.sh WIDTHxHEIGHT COMMAND [ARGUMENTS...]
set -u
size=$1
shift
dir=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
# -noreset: a test that closes its last window and opens another must find the
# server up, not in the middle of the reset that follows its last client.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "with_xvfb: Xvfb did not start: $(tail -1 "$dir/log")" >&2
    exit 1
  fi
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "with_xvfb: Xvfb gave no display number" >&2; exit 1; }
DISPLAY=:$(head -1 "$dir/display")
export DISPLAY
"$@"
