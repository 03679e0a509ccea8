#!/usr/bin/env bash
# Prints the hashes of sampled frames of every scene and of the closing fade's
# sound, rendered with --render. Run it before and after a change that must not
# change the picture or the sound, and compare the two outputs.
#   scripts/frame_hashes.sh [BUILD_DIR [PROGRAM]]   (default: build, BUILD_DIR/korvessa)
# The assets come from BUILD_DIR/assets. A PROGRAM ending in .exe runs under
# wine (${KORVESSA_WINE:-wine64}, in the caller's WINEPREFIX and DISPLAY).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program=$(realpath "${2:-$build/korvessa}")
runner=()
case "$program" in *.exe) runner=("${KORVESSA_WINE:-wine64}") ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# two frames inside each scene, then the last second with the music's fade
ranges="10:11 800:801 1500:1501 3000:3001 3600:3601 4200:4201 5200:5201 6300:6301 7000:7001 7680:7740"
cd "$build/assets"
for range in $ranges; do
  out="$work/r${range/:/-}"
  SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "${runner[@]}" "$program" --render "$out" --frames "$range" 2>/dev/null
  (cd "$out" && sha256sum frame-*.png audio.wav | sed "s|  |  $range/|")
done
