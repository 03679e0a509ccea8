#!/usr/bin/env bash
# Renders the sampled frames of every scene with both renderers (OpenGL 1.x and
# OpenGL ES 2.0) and prints how far apart they are, frame by frame: the mean
# difference in levels, the share of values within 2 levels, the largest one.
#   scripts/renderer_diff.sh [BUILD_DIR]   (default: build; needs korvessa, assets, renderer_diff)
# Exit status 1 when a frame is outside the bounds (mean under 0.5 level, 99.5 % within 2).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# frame:scene, the frames scripts/frame_hashes.sh samples
samples="10:1 800:1 1500:2 3000:3 3600:4 4200:5 5200:6 6300:7 7000:8 7680:8"
status=0
cd "$build/assets"
for sample in $samples; do
  frame=${sample%%:*}
  scene=${sample##*:}
  for renderer in gl1 gles2; do
    SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$build/korvessa" --renderer "$renderer" \
      --render "$work/$renderer" --frames "$frame:$frame" >/dev/null 2>&1
  done
  name=$(printf 'frame-%05d.png' "$frame")
  "$build/renderer_diff" "$work/gl1/$name" "$work/gles2/$name" "$(printf '%5d scene %d' "$frame" "$scene")" || status=1
done
exit $status
