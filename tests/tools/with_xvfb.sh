#!/usr/bin/env bash
# Runs a command under a fresh Xvfb screen whose display number Xvfb picks
# itself (-displayfd), so tests running side by side never share or race for
# a server (xvfb-run -a can give two of them the same number).
#   with_xvfb.sh WIDTHxHEIGHT COMMAND [ARGUMENTS...]
set -u
size=$1
shift
# shellcheck source=../../scripts/lib/x_server.sh
. "$(dirname "$0")/../../scripts/lib/x_server.sh"
x_server_scratch
dir=$x_folder
# -noreset: a test that closes its last window and opens another must find the
# server up, not in the middle of the reset that follows its last client.
start_x_server "$dir" Xvfb -screen 0 "${size}x24" -nolisten tcp -noreset ||
  { echo "with_xvfb: Xvfb did not start: $(tail -n 1 "$dir/x_server.log")" >&2; exit 1; }
"$@"
