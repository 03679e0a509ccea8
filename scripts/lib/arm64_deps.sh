#!/usr/bin/env bash
# Builds SDL2 for 64-bit Arm Linux with Debian's cross compiler, from Debian's
# own source package, into a prefix kept on the machine outside the clone:
# KORVESSA_ARM64_PREFIX, default /var/cache/korvessa/aarch64-prefix. A static
# library with every back-end the x86-64 release has (X11, Wayland, KMS/DRM,
# ALSA, PulseAudio, PipeWire, the off-screen display), each loaded from the
# system by name when it is used, so the program needs none of them to start.
# The other libraries the arm64 program carries (libpng, zlib, libvorbis,
# libogg) are Debian's own arm64 static archives (scripts/setup.sh --arm64).
# A later run finds the prefix and its stamp and does nothing; the prefix is
# made again when it is missing or incomplete, or when this script, the
# toolchain file or the compiler changed. Prints the prefix on its last line.
# Needs root (apt-get source downloads as _apt into a temporary folder).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=${KORVESSA_ARM64_PREFIX:-/var/cache/korvessa/aarch64-prefix}
toolchain="$root/cmake/aarch64-linux-gnu.cmake"
triple=aarch64-linux-gnu
sources=(libsdl2/bookworm)

bash "$root/scripts/setup.sh" --arm64 >&2

# The same subsystems and back-ends as the x86-64 release's SDL2 (release.sh).
sdl_options=(-DCMAKE_BUILD_TYPE=MinSizeRel -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_STATIC_PIC=ON -DSDL_TEST=OFF
  -DSDL_RPATH=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF
  -DSDL_RENDER=OFF -DSDL_VULKAN=OFF -DSDL_LIBSAMPLERATE=OFF -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_ESD=OFF
  -DSDL_ARTS=OFF -DSDL_NAS=OFF -DSDL_DIRECTFB=OFF
  -DSDL_X11_SHARED=ON -DSDL_WAYLAND_SHARED=ON -DSDL_WAYLAND_LIBDECOR_SHARED=ON -DSDL_KMSDRM_SHARED=ON
  -DSDL_ALSA_SHARED=ON -DSDL_PULSEAUDIO_SHARED=ON -DSDL_PIPEWIRE_SHARED=ON)

# shellcheck source=kept_prefix.sh
. "$root/scripts/lib/kept_prefix.sh"
label="arm64 deps"
open_kept_prefix "$triple-gcc" lib/libSDL2.a

echo "arm64 deps: SDL2" >&2
cmake -S "$work/libsdl2" -B "$work/build" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DKORVESSA_ARM64_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
  "-DCMAKE_C_FLAGS=-ffunction-sections -fdata-sections $path_map" "${sdl_options[@]}" >>"$log" 2>&1 ||
  fail "configuring SDL2"
cmake --build "$work/build" -j"$(nproc)" >>"$log" 2>&1 || fail "building SDL2"
cmake --install "$work/build" >>"$log" 2>&1 || fail "installing SDL2"
# Every back-end must be there, loaded at run time, as in the x86-64 release.
for backend in X11 WAYLAND KMSDRM ALSA PULSEAUDIO PIPEWIRE; do
  grep -q "^#define SDL_[A-Z_]*${backend}_DYNAMIC " "$prefix/include/SDL2/SDL_config.h" ||
    fail "finding SDL2's $backend back-end (loaded at run time)"
done
mkdir -p "$prefix/licences"
cp "$work/libsdl2/debian/copyright" "$prefix/licences/SDL2.txt"
close_kept_prefix
