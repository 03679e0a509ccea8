#!/usr/bin/env bash
# Builds the release archive build-release/korvessa-linux-x86_64.tar.gz: one
# folder korvessa/ with the program, the ten pictures, korvessa.ogg, README.txt
# and the licence of every library the program carries.
#
# The program carries its libraries, so it plays where none is installed:
#   - SDL2, built here as a static library from Debian's source package, with
#     every back-end it has (X11, Wayland, KMS/DRM, ALSA, PulseAudio, PipeWire,
#     the off-screen display) loaded from the system at run time;
#   - libpng, zlib, libvorbis and libogg from their static archives;
#   - the C++ runtime, static.
# What it asks of the system is checked here, and the script fails on anything
# more: libc.so.6, libm.so.6, libgcc_s.so.1 and libGL.so.1, with no glibc symbol
# newer than 2.34.
#
#   scripts/release.sh          (installs what is missing first, like the other scripts)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/linux_archive.sh
. "$root/scripts/lib/linux_archive.sh"
out="$root/build-release"
archive="$out/korvessa-linux-x86_64.tar.gz"
jobs=$(nproc)

# What building SDL2 with all its back-ends needs: their headers (the
# libraries themselves are loaded at run time), and dpkg-source to unpack.
bash "$root/scripts/setup.sh" dpkg-dev xz-utils binutils \
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxfixes-dev libxss-dev \
  libwayland-dev wayland-protocols libxkbcommon-dev libdecor-0-dev libegl-dev libgles-dev \
  libdrm-dev libgbm-dev libasound2-dev libpulse-dev libpipewire-0.3-dev libdbus-1-dev libudev-dev

# --- SDL2 --------------------------------------------------------------------
# Static, each back-end loaded by name when it is used, so the program finds
# whatever the desktop runs. Subsystems the demo never starts stay out.
sdl_options=(-DCMAKE_BUILD_TYPE=MinSizeRel "-DCMAKE_C_FLAGS=-ffunction-sections -fdata-sections" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_STATIC_PIC=ON -DSDL_TEST=OFF
  -DSDL_RPATH=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF
  -DSDL_RENDER=OFF -DSDL_VULKAN=OFF -DSDL_LIBSAMPLERATE=OFF -DSDL_JACK=OFF -DSDL_SNDIO=OFF -DSDL_ESD=OFF
  -DSDL_ARTS=OFF -DSDL_NAS=OFF -DSDL_DIRECTFB=OFF
  -DSDL_X11_SHARED=ON -DSDL_WAYLAND_SHARED=ON -DSDL_WAYLAND_LIBDECOR_SHARED=ON -DSDL_KMSDRM_SHARED=ON
  -DSDL_ALSA_SHARED=ON -DSDL_PULSEAUDIO_SHARED=ON -DSDL_PIPEWIRE_SHARED=ON)
sdl="$out/sdl2"
sdl_stamp="${sdl_options[*]}"
if [ ! -f "$sdl/lib/libSDL2.a" ] || [ "$(cat "$sdl/options" 2>/dev/null)" != "$sdl_stamp" ]; then
  echo "release: SDL2 from Debian's source package"
  source_dir="$out/sdl2-source"
  rm -rf "$source_dir" "$sdl"
  bash "$root/scripts/lib/debian_source.sh" "$source_dir" libsdl2
  cmake -S "$source_dir/libsdl2" -B "$source_dir/build" -DCMAKE_INSTALL_PREFIX="$sdl" "${sdl_options[@]}" >/dev/null
  cmake --build "$source_dir/build" -j"$jobs" >/dev/null
  cmake --install "$source_dir/build" >/dev/null
  cp "$source_dir/libsdl2/debian/copyright" "$sdl/copyright"
  echo "$sdl_stamp" >"$sdl/options"
fi

# --- the program and its files -------------------------------------------------
echo "release: korvessa with its libraries inside"
build="$out/build"
PKG_CONFIG_PATH="$sdl/lib/pkgconfig" cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DKORVESSA_TESTS=OFF -DKORVESSA_BENCH=OFF -DKORVESSA_STATIC_LIBS=ON >/dev/null
cmake --build "$build" -j"$jobs" --target korvessa assets

# --- what it asks of the system --------------------------------------------------
program="$build/korvessa"
allowed=" libc.so.6 libm.so.6 libgcc_s.so.1 libGL.so.1 ld-linux-x86-64.so.2 "
for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  case "$allowed" in
    *" $library "*) ;;
    *) echo "release: korvessa needs $library, which a desktop may not have" >&2; exit 1 ;;
  esac
done
newest_glibc=$(objdump -T "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1)
if [ "$(printf '%s\n2.34\n' "$newest_glibc" | sort -V | tail -n 1)" != 2.34 ]; then
  echo "release: korvessa needs glibc $newest_glibc:" >&2
  objdump -T "$program" | grep -E "GLIBC_(2\.3[5-9]|2\.[4-9][0-9])" >&2
  exit 1
fi

# --- the folder and the archive -------------------------------------------------
stage="$out/stage"
folder="$stage/korvessa"
rm -rf "$stage"
mkdir -p "$folder/licences"
cp "$program" "$folder/korvessa"
strip --strip-all "$folder/korvessa"
for file in 01.png 02.png 03.png 04.png 05.png 06.png 07.png aa.png velmo.png fendra.png korvessa.ogg; do
  cp "$build/assets/$file" "$folder/$file"
done
# README.txt: the options part is the program's own --help, so it cannot drift.
help=$("$folder/korvessa" --help | sed 's/^/    /')
HELP="$help" awk '$0 == "@HELP@" { print ENVIRON["HELP"]; next } { print }' "$root/packaging/linux/readme.txt" \
  >"$folder/README.txt"
copy_licences "$sdl/copyright" "$folder"
pack_archive "$root" "$stage" "$archive"
echo "release: $archive ($(stat -c %s "$archive") bytes; glibc $newest_glibc at most; needs" \
  "$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')from the system)"
# What takes the space, measured on what went into the archive.
bash "$root/scripts/lib/size_table.sh" "$folder" korvessa
