#!/usr/bin/env bash
# Installs what is missing, builds korvessa (Release) with its pictures and
# music, and plays the demo from its asset folder. Arguments go to korvessa
# (e.g. --window). On a machine without a display (no DISPLAY or
# WAYLAND_DISPLAY, or one that does not answer) it renders the whole demo to
# build/korvessa.mp4 instead and says so.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DKORVESSA_TESTS=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target korvessa assets
cd "$root/build/assets"

render_instead() {
  echo "play: no display here; rendering the demo to $root/build/korvessa.mp4 instead (a few minutes)"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ../korvessa --render "$root/build/korvessa.mp4"
  echo "play: the demo is in $root/build/korvessa.mp4"
  exit 0
}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ $# -eq 0 ]; then
  render_instead
fi
# A display that is named but does not answer (a stale DISPLAY, a closed SSH
# forwarding): korvessa says "cannot open a display" at once, and without
# arguments the demo is rendered as if there were no display at all.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# stderr goes through tee (still shown as it comes), stdout straight out
set +e
{ ../korvessa "$@" 2>&1 1>&3 3>&- | tee "$errors" >&2 3>&-; } 3>&1
status=${PIPESTATUS[0]}
set -e
if [ "$status" -eq 1 ] && [ $# -eq 0 ] && grep -q "^korvessa: cannot open a display: " "$errors"; then
  render_instead
fi
exit "$status"
