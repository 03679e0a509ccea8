#!/usr/bin/env bash
# Installs what is missing, builds korvessa (Release) with its pictures and
# music, and plays the demo from its asset folder. Arguments go to korvessa
# (e.g. --window). On a machine without a display it renders the whole demo
# to build/korvessa.mp4 instead and says so.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DKORVESSA_TESTS=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target korvessa assets
cd "$root/build/assets"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ $# -eq 0 ]; then
  echo "play: no display here; rendering the demo to $root/build/korvessa.mp4 instead (a few minutes)"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ../korvessa --render "$root/build/korvessa.mp4"
  echo "play: the demo is in $root/build/korvessa.mp4"
  exit 0
fi
exec ../korvessa "$@"
