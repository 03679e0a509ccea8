# shellcheck shell=bash
# Sourced by the checks and test tools that need an X server of their own.
# The server picks its own display number (-displayfd), so runs side by side
# never share a server or race for a number.
#   start_x_server FOLDER SERVER [ARGUMENTS...]
# Waits up to a minute for the display number, then exports DISPLAY and sets
# x_server to the server's process id. Returns 1 when the server ended before
# saying its number, 2 when it said none in time. The server's output goes to
# FOLDER/x_server.log.
#   stop_x_server    stops it (nothing when none was started)
#   x_server_scratch makes a scratch folder, x_folder, for a script with no
#                    cleanup of its own: it and the server go when it ends
start_x_server() {
  local folder=$1
  shift
  "$@" -displayfd 3 3>"$folder/display" >"$folder/x_server.log" 2>&1 &
  x_server=$!
  for _ in $(seq 600); do
    [ -s "$folder/display" ] && break
    if ! kill -0 "$x_server" 2>/dev/null; then
      x_server=
      return 1
    fi
    sleep 0.1
  done
  [ -s "$folder/display" ] || return 2
  DISPLAY=:$(head -n 1 "$folder/display")
  export DISPLAY
}

stop_x_server() {
  if [ -n "${x_server:-}" ]; then
    kill "$x_server" 2>/dev/null
    wait "$x_server" 2>/dev/null
  fi
  x_server=
  return 0
}

x_server_scratch() {
  x_folder=$(mktemp -d)
  trap 'stop_x_server; rm -rf "$x_folder"' EXIT
}
