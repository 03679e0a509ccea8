#!/usr/bin/env bash
# Installs the Debian packages that building and playing korvessa need; with
# --tests also what the tests need, with --arm64 what cross-building and
# running the arm64 program need, and any packages given as arguments.
# Only missing packages are installed; runs as root or through sudo.
#   scripts/setup.sh [--tests] [--arm64] [PACKAGE...]
set -eu

# What building and playing need (play.sh renders a video with ffmpeg where
# there is no display).
packages=(
  build-essential cmake pkg-config
  libsdl2-dev libpng-dev zlib1g-dev libogg-dev libvorbis-dev
  libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  ffmpeg
)
# --tests: what the test suite needs besides (GoogleTest, an X server and
# xdotool for the window tests, Xlib for their close-request tool; Xorg's
# dummy driver, xrandr, xlogo and a window manager for the real mode switch).
tests=
arm64=
while [ $# -gt 0 ]; do
  case "$1" in
    --tests) tests=1 ;;
    --arm64) arm64=1 ;;
    *) break ;;
  esac
  shift
done
if [ -n "$tests" ]; then
  packages+=(libgtest-dev xvfb xauth xdotool x11-utils libx11-dev
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-apps openbox)
fi
# --arm64: Debian's multiarch. The cross compiler; the arm64 headers and
# libraries the arm64 SDL2 and program are built against (the back-ends'
# headers, the decoders' static archives); qemu to run arm64 programs without
# binfmt, with arm64 Mesa (llvmpipe) for their OpenGL and the X11 client
# libraries SDL2 loads for a window. Nothing is pinned: apt moves the amd64
# twins of these packages to the same versions, as multiarch needs.
if [ -n "$arm64" ]; then
  packages+=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu dpkg-dev qemu-user-static binutils xvfb xdotool
    wayland-protocols libwayland-bin)
  for p in libc6-dev libstdc++-12-dev libpng-dev zlib1g-dev libogg-dev libvorbis-dev libgl-dev libegl-dev libgles-dev \
    libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxfixes-dev libxss-dev \
    libwayland-dev libxkbcommon-dev libdecor-0-dev libdrm-dev libgbm-dev \
    libasound2-dev libpulse-dev libpipewire-0.3-dev libdbus-1-dev libudev-dev \
    libgl1-mesa-dri libegl1 libegl-mesa0 libgles2 libgl1 libglx-mesa0; do
    packages+=("$p:arm64")
  done
fi
# a caller may ask for more packages as arguments
packages+=("$@")

# A name without an architecture means the machine's own (or "all"): once a
# second architecture is installed, the bare name matches both copies.
native=$(dpkg --print-architecture)
missing=()
for p in "${packages[@]}"; do
  case "$p" in
    *:*) status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true) ;;
    *) status=$(dpkg-query -W -f='${Status}' "$p:$native" 2>/dev/null ||
         dpkg-query -W -f='${Status}' "$p:all" 2>/dev/null || true) ;;
  esac
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt (a desktop's first-boot updates, a second script) may hold the
# package lock: wait for it for up to ten minutes rather than fail at once.
lock_wait=(-o DPkg::Lock::Timeout=600)
if [ -n "$arm64" ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "setup: adding the arm64 architecture to dpkg"
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
fi
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -qq >/dev/null
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
