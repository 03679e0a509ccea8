# shellcheck shell=bash
# Sourced by the X checks in this folder: the demo (the command a check was
# given) run as a child, its window found, its end waited for.
#   start_demo COMMAND...         starts it in the background; sets pid
#   running                       true while it runs
#   wait_for_demo_window SECONDS  sets window to the id of its visible window
#                                 ("korvessa"); "" when it ended first or no
#                                 window came in time
#   end_demo SECONDS              waits that long for it to end, kills it
#                                 after; prints status=N, or status=killed

start_demo() {
  "$@" &
  pid=$!
}

# Running, not ended and waiting to be reaped (kill -0 would say yes to that).
running() {
  local state
  state=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -c1)
  [ -n "$state" ] && [ "$state" != Z ]
}

wait_for_demo_window() {
  window=
  for _ in $(seq $(($1 * 10))); do
    window=$(xdotool search --onlyvisible --name '^korvessa$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && return 0
    running || return 1
    sleep 0.1
  done
  return 1
}

end_demo() {
  for _ in $(seq $(($1 * 10))); do
    running || break
    sleep 0.1
  done
  if running; then
    kill -9 "$pid"
    wait "$pid" 2>/dev/null
    echo "status=killed"
  else
    wait "$pid"
    echo "status=$?"
  fi
}
