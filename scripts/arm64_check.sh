#!/usr/bin/env bash
# Checks the arm64 release under emulation: makes the archive with
# scripts/release_arm64.sh, unpacks it, and runs its program with
# qemu-aarch64-static on this machine's arm64 Mesa (llvmpipe):
#   - the archive's contents, the libraries the program asks for (the
#     allow-list) and its glibc floor (2.34);
#   - sampled frames of every scene with both renderers against the x86-64
#     program's (build/korvessa): a mean within 1 level and 99 % of values
#     within 4 (llvmpipe filters textures differently by architecture);
#   - the sound under those frames, the music decoded and mixed, within 1 LSB;
#   - a window on an X server (Xvfb) that shows the demo moving and is ended
#     by Escape with status 0.
# The x86-64 program and renderer_diff come from build/ (scripts/test.sh makes
# them; made here when missing). Under qemu a frame takes about a second, so
# only a few are drawn.
#   scripts/arm64_check.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
triple=aarch64-linux-gnu

bash "$root/scripts/setup.sh" --arm64 >&2
bash "$root/scripts/release_arm64.sh"
archive="$root/build-release/korvessa-linux-arm64.tar.gz"

# The x86-64 program to compare with, its assets, and the frame comparison.
build="$root/build"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target korvessa assets renderer_diff >/dev/null

work=$(mktemp -d)
demo=
# shellcheck source=lib/x_server.sh
. "$root/scripts/lib/x_server.sh"
cleanup() {
  [ -z "$demo" ] || kill "$demo" 2>/dev/null || true
  stop_x_server
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "arm64 check: $*" >&2; exit 1; }

# --- the archive ------------------------------------------------------------------
tar -xzf "$archive" -C "$work"
folder="$work/korvessa"
pictures="01.png 02.png 03.png 04.png 05.png 06.png 07.png aa.png velmo.png fendra.png"
expected=$( (echo korvessa/ korvessa/korvessa korvessa/korvessa.ogg korvessa/README.txt korvessa/licences/
  for file in $pictures; do echo "korvessa/$file"; done
  for file in SDL2 libpng zlib libvorbis libogg libstdc++ GPL-3; do echo "korvessa/licences/$file.txt"; done) |
  tr ' ' '\n' | sort)
contents=$(tar -tzf "$archive" | sort)
[ "$contents" = "$expected" ] ||
  { diff <(echo "$expected") <(echo "$contents") || true; fail "the archive holds other files than these"; }
# The pictures and music are the x86-64 program's own, byte for byte.
for file in $pictures korvessa.ogg; do
  cmp -s "$folder/$file" "$build/assets/$file" || fail "$file differs from the x86-64 build's"
done
program="$folder/korvessa"
"$triple-readelf" -h "$program" | grep -q 'Machine: *AArch64' || fail "korvessa in the archive is not an arm64 program"
needed=$("$triple-readelf" -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for library in $needed; do
  case " libc.so.6 libm.so.6 libgcc_s.so.1 libGL.so.1 ld-linux-aarch64.so.1 " in
    *" $library "*) ;;
    *) fail "the program needs $library, which a desktop may not have" ;;
  esac
done
newest=$("$triple-objdump" -T "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
[ "$(printf '%s\n2.34\n' "$newest" | sort -V | tail -n 1)" = 2.34 ] || fail "the program needs glibc $newest"
echo "arm64 check: the archive holds $(echo "$contents" | wc -l) entries; the program needs ${needed}and glibc $newest at most"

# --- frames and sound against the x86-64 program -----------------------------------
# one frame of each scene (frame:scene), drawn by each renderer
# Both programs sample textures through llvmpipe's float path: its 8-bit
# fast path is written per processor (SSE on x86-64, generic code on arm64)
# and rounds differently, which alone put up to 22 levels between the two
# architectures' frames where effects stack (scene 2). On the same path the
# frames are the program's arithmetic alone.
export GALLIVM_PERF=no_aos_sampling
samples="800:1 1500:2 3000:3 3600:4 4200:5 5200:6 6300:7 7680:8"
# The largest difference of two WAV files' 16-bit samples, their headers equal.
sample_difference() {
  cmp -s <(head -c 44 "$1") <(head -c 44 "$2") || { echo "headers differ"; return; }
  paste <(od -An -v -w2 -td2 -j44 "$1") <(od -An -v -w2 -td2 -j44 "$2") |
    awk '{ d = $1 - $2; if (d < 0) d = -d; if (d > max) max = d; n++ } END { print max + 0, n }'
}
status=0
for sample in $samples; do
  frame=${sample%%:*}
  scene=${sample##*:}
  name=$(printf 'frame-%05d.png' "$frame")
  for renderer in gl1 gles2; do
    arm="$work/arm64-$renderer-$frame"
    x86="$work/x86-$renderer-$frame"
    (cd "$folder" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy qemu-aarch64-static ./korvessa \
      --renderer "$renderer" --render "$arm" --frames "$frame:$frame") 2>"$arm.log" ||
      { cat "$arm.log"; fail "the arm64 program failed to render frame $frame with $renderer"; }
    # The render's closing line is the only one expected.
    if grep -v -q -E '^korvessa: 1 frames? in ' "$arm.log"; then
      cat "$arm.log"
      fail "unexpected messages from the arm64 program (frame $frame, $renderer)"
    fi
    (cd "$build/assets" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$build/korvessa" \
      --renderer "$renderer" --render "$x86" --frames "$frame:$frame") 2>"$x86.log" ||
      { cat "$x86.log"; fail "the x86-64 program failed to render frame $frame with $renderer"; }
    printf 'arm64 check: '
    "$build/renderer_diff" --architectures "$x86/$name" "$arm/$name" \
      "$(printf '%5d scene %d %-5s' "$frame" "$scene" "$renderer")" || status=1
    read -r largest count <<<"$(sample_difference "$x86/audio.wav" "$arm/audio.wav")"
    if [ "$largest" = headers ] || [ "${count:-0}" -eq 0 ] || [ "$largest" -gt 1 ]; then
      echo "arm64 check: the sound under frame $frame ($renderer) differs from the x86-64 program's:" \
        "largest difference $largest over ${count:-0} samples" >&2
      status=1
    fi
  done
done
if [ "$status" -eq 0 ]; then
  echo "arm64 check: every frame within the bounds; the sound under each within 1 LSB of the x86-64 program's"
else
  echo "arm64 check: frames or sound outside the bounds (above); the window run follows, then the check fails" >&2
fi

unset GALLIVM_PERF

# --- a window on Xvfb, ended by Escape ----------------------------------------------
start_x_server "$work" Xvfb -screen 0 1440x900x24 -nolisten tcp || { cat "$work/x_server.log"; fail "Xvfb did not start"; }
grab() { ffmpeg -v error -f x11grab -video_size 1440x900 -i "$DISPLAY" -frames:v 1 -f rawvideo -pix_fmt gray - | md5sum; }
for renderer in gl1 gles2; do
  log="$work/window-$renderer.log"
  (cd "$folder" && SDL_AUDIODRIVER=dummy exec qemu-aarch64-static ./korvessa --window --renderer "$renderer" --stats) \
    >"$log" 2>&1 &
  demo=$!
  shown=
  moving=
  for _ in $(seq 900); do # up to three minutes for the window
    kill -0 "$demo" 2>/dev/null || break
    xdotool search --onlyvisible --name '^korvessa$' >/dev/null 2>&1 && { shown=1; break; }
    sleep 0.2
  done
  if [ -n "$shown" ]; then
    before=$(grab)
    for _ in $(seq 900); do # up to three minutes for the picture to change
      kill -0 "$demo" 2>/dev/null || break
      [ "$(grab)" != "$before" ] && { moving=1; break; }
      sleep 0.2
    done
  fi
  xdotool key Escape
  for _ in $(seq 600); do # up to two minutes to end
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.2
  done
  kill "$demo" 2>/dev/null || true
  code=0
  wait "$demo" || code=$?
  demo=
  if [ "$code" -ne 0 ] || [ -z "$moving" ] || ! grep -q -E '^korvessa: [1-9][0-9]* frames presented' "$log"; then
    cat "$log"
    fail "window with $renderer: status $code, window shown: ${shown:-no}, picture moving: ${moving:-no}"
  fi
  echo "arm64 check: a window with $renderer on Xvfb, ended by Escape: $(grep 'frames presented' "$log")"
done
[ "$status" -eq 0 ] || fail "frames or sound outside the bounds (above)"
echo "arm64 check: $(basename "$archive") passes under qemu ($(stat -c %s "$archive") bytes)"
