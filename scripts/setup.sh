#!/usr/bin/env bash
# Installs the Debian packages that building and playing korvessa need; with
# --tests also what the tests need, and any packages given as arguments.
# Only missing packages are installed; runs as root or through sudo.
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
if [ "${1:-}" = "--tests" ]; then
  shift
  packages+=(libgtest-dev xvfb xauth xdotool x11-utils libx11-dev
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-apps openbox)
fi
# a caller may ask for more packages as arguments
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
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
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" update -qq >/dev/null
"${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
