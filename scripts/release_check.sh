#!/usr/bin/env bash
# Checks the release archive on a clean system: makes it with
# scripts/release.sh, unpacks it inside a minimal Debian 12 root that holds
# only the OpenGL, X11, Wayland and sound client libraries (no SDL2, libpng,
# libvorbis, libogg, no compiler), and renders a few frames there on the
# off-screen display, once from the demo's folder and once from another
# folder, then plays it in a window on an X server (Xvfb) and on a Wayland
# compositor (weston) until Escape.
# Fails on any message about its files, on frames that differ between the two
# renders, on a window that does not open, and on a program that needs glibc
# newer than 2.34.
#
# The root is made once with debootstrap and kept in KORVESSA_CLEAN_ROOT
# (default /var/cache/korvessa/clean-root-bookworm), outside the clone, so a
# later run only unpacks and renders. It is made again when the list of
# packages below changes. Needs root (debootstrap, chroot, mounting /proc).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KORVESSA_CLEAN_ROOT:-/var/cache/korvessa/clean-root-bookworm}

if [ "$(id -u)" -ne 0 ]; then
  echo "release check: needs root for debootstrap and chroot" >&2
  exit 1
fi
bash "$root/scripts/setup.sh" debootstrap binutils xvfb xdotool ffmpeg weston
bash "$root/scripts/release.sh"
archive="$root/build-release/korvessa-linux-x86_64.tar.gz"

# The release program draws and sounds like the normal build (here, on this
# machine's Mesa): sampled frames of every scene and the closing fade.
if [ -x "$root/build/korvessa" ] && [ -d "$root/build/assets" ]; then
  echo "release check: sampled frames and sound of the release program against build/korvessa"
  release_hashes=$(bash "$root/scripts/frame_hashes.sh" "$root/build-release/build")
  build_hashes=$(bash "$root/scripts/frame_hashes.sh" "$root/build")
  [ -n "$release_hashes" ] && [ "$release_hashes" = "$build_hashes" ] ||
    { diff <(echo "$release_hashes") <(echo "$build_hashes") || true
      echo "release check: the release program renders differently from build/korvessa" >&2; exit 1; }
else
  echo "release check: no build/korvessa to compare the release program's frames with (scripts/test.sh makes it)"
fi

# What a desktop has, and nothing of what the program carries. libpulse0 is
# left out: it brings libsndfile and with it libvorbis and libogg. SDL2's
# PulseAudio back-end is loaded only where the library is installed.
packages=(
  libgl1 libglx-mesa0 libegl1 libegl-mesa0 libgl1-mesa-dri libgbm1
  libx11-6 libx11-xcb1 libxext6 libxcursor1 libxi6 libxfixes3 libxrandr2 libxss1
  libwayland-client0 libwayland-cursor0 libwayland-egl1 libxkbcommon0 libdecor-0-0
  libasound2 libpipewire-0.3-0
)
absent=(libsdl2-2.0-0 libpng16-16 libvorbis0a libvorbisfile3 libogg0 zlib1g-dev gcc g++ gcc-12 cpp clang)

archive_source=$(bash "$root/scripts/lib/debian_archive.sh")
read -r uri codename <<<"$archive_source"
wanted="$codename ${packages[*]}"

mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
if [ "$(cat "$cache/.korvessa-packages" 2>/dev/null)" != "$wanted" ]; then
  echo "release check: making a clean Debian $codename root in $cache (once; kept for later runs)"
  # A run stopped midway may have left /proc mounted in the old root.
  umount "$cache/proc" 2>/dev/null || true
  rm -rf "$cache" "$cache.new"
  include=$(IFS=,; echo "${packages[*]}")
  debootstrap --variant=minbase --include="$include" "$codename" "$cache.new" "$uri" >"$cache.log" 2>&1 ||
    { tail -n 30 "$cache.log"; echo "release check: debootstrap failed (log: $cache.log)" >&2; exit 1; }
  chroot "$cache.new" apt-get clean
  echo "$wanted" >"$cache.new/.korvessa-packages"
  mv "$cache.new" "$cache"
fi

# The root must lack what the archive claims to carry.
for package in "${absent[@]}"; do
  if chroot "$cache" dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    echo "release check: the clean root has $package installed" >&2
    exit 1
  fi
done
found=$(find "$cache/usr/lib" "$cache/lib" -name 'libSDL2*' -o -name 'libpng*' -o -name 'libvorbis*' -o -name 'libogg*' \
  2>/dev/null | head -n 5)
[ -z "$found" ] || { echo "release check: the clean root holds $found" >&2; exit 1; }
for compiler in cc gcc g++ c++ clang; do
  [ ! -e "$cache/usr/bin/$compiler" ] || { echo "release check: the clean root has /usr/bin/$compiler" >&2; exit 1; }
done

# The program asks for no glibc newer than 2.34 (release.sh checks the same
# before stripping; this reads the program as it is in the archive).
work=$(mktemp -d "$cache/tmp/release-check.XXXXXX")
inside=${work#"$cache"}
weston=
# shellcheck source=lib/x_server.sh
. "$root/scripts/lib/x_server.sh"
cleanup() {
  [ -z "$weston" ] || kill "$weston" 2>/dev/null || true
  stop_x_server
  umount "$cache/proc" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
tar -xzf "$archive" -C "$work"
newest=$(objdump -T "$work/korvessa/korvessa" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
[ "$(printf '%s\n2.34\n' "$newest" | sort -V | tail -n 1)" = 2.34 ] ||
  { echo "release check: the program needs glibc $newest" >&2; exit 1; }
echo "release check: the program needs glibc $newest at most; the root has $(chroot "$cache" ldd --version | head -n 1)"

mountpoint -q "$cache/proc" || mount -t proc proc "$cache/proc"
mkdir -p "$work/elsewhere" "$work/home"
# A few frames of the first scene with its picture, and the sound under them.
frames=600:602
run() { # run FOLDER OUTPUT: renders from FOLDER inside the root; stderr to $work/OUTPUT.log
  chroot "$cache" /usr/bin/env -i PATH=/usr/bin:/bin HOME="$inside/home" SDL_VIDEODRIVER=offscreen \
    SDL_AUDIODRIVER=dummy /bin/sh -c "cd '$1' && '$inside/korvessa/korvessa' --render '$inside/$2' --frames $frames" \
    2>"$work/$2.log" || { cat "$work/$2.log"; echo "release check: the render from $1 failed" >&2; exit 1; }
}
# The render's closing line ("korvessa: 3 frames in ...") is the only one expected.
messages() { grep -v -E '^korvessa: [0-9]+ frames in ' "$work/$1.log" || true; }

echo "release check: rendering $frames in the clean root, from the demo's folder"
run "$inside/korvessa" in-folder
if [ -n "$(messages in-folder)" ]; then
  messages in-folder
  echo "release check: unexpected messages from the program in its folder" >&2
  exit 1
fi
echo "release check: rendering $frames from another folder"
run "$inside/elsewhere" from-elsewhere
expected="korvessa: none of the pictures or music in the working directory; reading them from $inside/korvessa"
if [ "$(messages from-elsewhere)" != "$expected" ]; then
  messages from-elsewhere
  echo "release check: expected only: $expected" >&2
  exit 1
fi
for file in frame-00600.png frame-00601.png frame-00602.png audio.wav; do
  [ -s "$work/in-folder/$file" ] || { echo "release check: no $file written" >&2; exit 1; }
  cmp -s "$work/in-folder/$file" "$work/from-elsewhere/$file" ||
    { echo "release check: $file differs between the two starts" >&2; exit 1; }
done

# Real windows: SDL2 finds the root's X11 and GLX libraries, or its Wayland
# and EGL ones, and its sound back-ends (ALSA here, with no sound card) at run
# time. Each run waits until the screen shows the demo's black frame, then
# until the picture moves, and presses Escape.
echo "release check: a window on an X server (Xvfb), from the demo's folder"
start_x_server "$work" Xvfb -screen 0 1440x900x24 -nolisten tcp ||
  { cat "$work/x_server.log"; echo "release check: Xvfb did not start" >&2; exit 1; }
# Named in each run's own environment, so the Wayland run sees no X display.
display=$DISPLAY
unset DISPLAY

grab() { # the screen as grey bytes
  ffmpeg -v error -f x11grab -video_size 1440x900 -i "$display" -frames:v 1 -f rawvideo -pix_fmt gray -
}
# Expected besides the frame count and the gap between picture and music:
# ALSA's and the demo's notes on a machine without a sound card, libdecor's on
# one without its decoration plug-ins.
expected_notes='^(korvessa: [0-9]+ frames presented|korvessa: picture and (music|clock) at most [0-9]+ ms apart|ALSA lib |korvessa: no audio device|Couldn.t open plugin directory|No plugins found, falling back on no decorations)'

play_window() { # play_window LABEL VARIABLE=VALUE...: the demo in a window, its environment given
  local label=$1 demo status=0 waited=0 shown= moving= before
  shift
  chroot "$cache" /usr/bin/env -i PATH=/usr/bin:/bin HOME="$inside/home" "$@" \
    /bin/sh -c "cd '$inside/korvessa' && exec ./korvessa --window --stats" >"$work/$label.log" 2>&1 &
  demo=$!
  # Up to two minutes for most of the screen to turn black (the demo's window
  # with its first frames), then up to two more for the picture to change.
  for _ in $(seq 600); do
    kill -0 "$demo" 2>/dev/null || break
    [ "$(grab | tr -d '\000' | wc -c)" -lt $((1440 * 900 / 2)) ] && { shown=1; break; }
    sleep 0.2
  done
  if [ -n "$shown" ]; then
    before=$(grab | md5sum)
    for _ in $(seq 600); do
      kill -0 "$demo" 2>/dev/null || break
      [ "$(grab | md5sum)" != "$before" ] && { moving=1; break; }
      sleep 0.2
    done
  fi
  DISPLAY="$display" xdotool key Escape
  while kill -0 "$demo" 2>/dev/null && [ "$waited" -lt 300 ]; do # up to a minute to end
    sleep 0.2
    waited=$((waited + 1))
  done
  kill "$demo" 2>/dev/null || true
  wait "$demo" || status=$?
  if [ "$status" -ne 0 ] || [ -z "$moving" ] || grep -q '^korvessa: 0 frames' "$work/$label.log" ||
    ! grep -q 'frames presented' "$work/$label.log" || grep -v -q -E "$expected_notes" "$work/$label.log"; then
    cat "$work/$label.log"
    echo "release check: $label: status $status, the messages above;" \
      "window shown: ${shown:-no}, picture moving: ${moving:-no}" >&2
    exit 1
  fi
  echo "release check: $label: $(grep 'frames presented' "$work/$label.log")"
}

play_window x11 DISPLAY="$display"

# Wayland: weston on the same X server (its X11 back-end gives it a seat with
# a keyboard, which SDL2 2.26 needs), its socket inside the root.
echo "release check: a window on a Wayland compositor (weston), from the demo's folder"
mkdir -m 700 "$work/xdg"
XDG_RUNTIME_DIR="$work/xdg" DISPLAY="$display" weston --backend=x11-backend.so --socket=wayland-korvessa \
  --width=1440 --height=900 --idle-time=0 >"$work/weston.log" 2>&1 &
weston=$!
for _ in $(seq 600); do # up to a minute for its socket
  [ -S "$work/xdg/wayland-korvessa" ] && break
  kill -0 "$weston" 2>/dev/null || break
  sleep 0.1
done
[ -S "$work/xdg/wayland-korvessa" ] || { cat "$work/weston.log"; echo "release check: weston did not start" >&2; exit 1; }
play_window wayland XDG_RUNTIME_DIR="$inside/xdg" WAYLAND_DISPLAY=wayland-korvessa
echo "release check: $(basename "$archive") plays in a clean Debian $codename root ($(stat -c %s "$archive") bytes)"
