#!/usr/bin/env bash
# Builds the web version from this clone and checks it (scripts/lib/web_check.py)
# in headless Chromium: sampled frames of every scene against the native
# render mode, a real-time run from the click to Escape, Play again, a tap, a
# run to the end, bad addresses, korvessa.html and index.html from a file;
# then in Firefox ESR and WebKitGTK, each on an Xvfb of its own: a frame of
# every scene, a run over 127.0.0.1 and one of korvessa.html from a file.
#   scripts/web_check.sh [BUILD_DIR]   (native build folder, default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

bash "$root/scripts/setup.sh" chromium firefox-esr webkit2gtk-driver xvfb xauth pulseaudio python3-websocket python3-numpy \
  ffmpeg >/dev/null
bash "$root/scripts/web.sh"

# The native render mode's frames: the sampled frames of scripts/frame_hashes.sh,
# the first two of each scene's range and the last frame.
frames="10 11 800 801 1500 1501 3000 3001 3600 3601 4200 4201 5200 5201 6300 6301 7000 7001 7680 7740"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target korvessa assets >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for frame in $frames; do
  (cd "$build/assets" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$build/korvessa" \
    --render "$work/native" --frames "$frame:$frame" 2>/dev/null)
done
/usr/bin/python3 "$root/scripts/lib/web_check.py" "$root/build-web" "$work/native" $frames
