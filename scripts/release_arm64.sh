#!/usr/bin/env bash
# Builds the arm64 release archive build-release/korvessa-linux-arm64.tar.gz
# (Raspberry Pi OS 64-bit, Ubuntu arm64 and other 64-bit Arm Linux desktops):
# one folder korvessa/ with the program, the ten pictures, korvessa.ogg,
# README.txt and the licence of every library the program carries. The same
# contract as the x86-64 archive (release.sh):
#   - SDL2 built from Debian's source with the cross compiler, static, every
#     back-end loaded from the system at run time (scripts/lib/arm64_deps.sh keeps
#     it on the machine);
#   - libpng, zlib, libvorbis and libogg from Debian's arm64 static archives;
#   - the C++ runtime, static.
# What it asks of the system is checked here, and the script fails on anything
# more: libc.so.6, libm.so.6, libgcc_s.so.1 and libGL.so.1, with no glibc symbol
# newer than 2.34. The pictures and music are the x86-64 archive's, byte for
# byte: the host's asset maker makes them.
#
#   scripts/release_arm64.sh    (installs what is missing first, like the other scripts)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/linux_archive.sh
. "$root/scripts/lib/linux_archive.sh"
out="$root/build-release"
archive="$out/korvessa-linux-arm64.tar.gz"
toolchain="$root/cmake/aarch64-linux-gnu.cmake"
triple=aarch64-linux-gnu
jobs=$(nproc)

bash "$root/scripts/setup.sh" --arm64 >&2
prefix=$(bash "$root/scripts/lib/arm64_deps.sh" | tail -n 1)

# --- the pictures and music, from the host's asset maker -----------------------
echo "release arm64: the demo's pictures and music"
assets_build="$out/host-assets"
cmake -S "$root" -B "$assets_build" -DCMAKE_BUILD_TYPE=Release -DKORVESSA_TESTS=OFF -DKORVESSA_BENCH=OFF >/dev/null
cmake --build "$assets_build" -j"$jobs" --target assets >/dev/null

# --- the program ----------------------------------------------------------------
echo "release arm64: korvessa for arm64 with its libraries inside"
build="$out/build-arm64"
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKORVESSA_ARM64_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DKORVESSA_TESTS=OFF -DKORVESSA_BENCH=OFF -DKORVESSA_STATIC_LIBS=ON >/dev/null
cmake --build "$build" -j"$jobs" --target korvessa

# --- what it asks of the system --------------------------------------------------
program="$build/korvessa"
needed() { "$triple-readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
newest_glibc() { "$triple-objdump" -T "$1" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n 1; }
"$triple-readelf" -h "$program" | grep -q 'Machine: *AArch64' ||
  { echo "release arm64: $program is not an arm64 program" >&2; exit 1; }
allowed=" libc.so.6 libm.so.6 libgcc_s.so.1 libGL.so.1 ld-linux-aarch64.so.1 "
for library in $(needed "$program"); do
  case "$allowed" in
    *" $library "*) ;;
    *) echo "release arm64: korvessa needs $library, which a desktop may not have" >&2; exit 1 ;;
  esac
done
newest=$(newest_glibc "$program")
if [ "$(printf '%s\n2.34\n' "$newest" | sort -V | tail -n 1)" != 2.34 ]; then
  echo "release arm64: korvessa needs glibc $newest:" >&2
  "$triple-objdump" -T "$program" | grep -E "GLIBC_(2\.3[5-9]|2\.[4-9][0-9])" >&2
  exit 1
fi

# --- the folder and the archive -------------------------------------------------
stage="$out/stage-arm64"
folder="$stage/korvessa"
rm -rf "$stage"
mkdir -p "$folder/licences"
cp "$program" "$folder/korvessa"
"$triple-strip" --strip-all "$folder/korvessa"
for file in 01.png 02.png 03.png 04.png 05.png 06.png 07.png aa.png velmo.png fendra.png korvessa.ogg; do
  cp "$assets_build/assets/$file" "$folder/$file"
done
# README.txt: the options part is the program's own --help (run under qemu),
# so it cannot drift.
help=$(qemu-aarch64-static "$folder/korvessa" --help | sed 's/^/    /')
[ -n "$help" ] || { echo "release arm64: the program printed no --help under qemu" >&2; exit 1; }
# The x86-64 archive's text, with the systems this one plays on.
needs='A 64-bit Arm Linux with glibc 2.34 or newer (Raspberry Pi OS bookworm
64-bit on a Raspberry Pi 4 or 5, Ubuntu 22.04 and later, Debian 12), an
OpenGL driver (Mesa or a vendor'"'"'s; on a board with OpenGL ES only, run it
with --renderer gles2), X11 or Wayland, and ALSA, PulseAudio or PipeWire for
the sound;'
HELP="$help" NEEDS="$needs" awk '
  $0 == "@HELP@" { print ENVIRON["HELP"]; next }
  /^A 64-bit x86 Linux / { print ENVIRON["NEEDS"]; skip = 2; next }
  skip > 0 { skip--; next }
  { print }' "$root/packaging/linux/readme.txt" >"$folder/README.txt"
grep -q '^A 64-bit Arm Linux' "$folder/README.txt" && ! grep -q 'x86' "$folder/README.txt" ||
  { echo "release arm64: README.txt still names x86 systems (packaging/linux/readme.txt changed?)" >&2; exit 1; }
copy_licences "$prefix/licences/SDL2.txt" "$folder"
pack_archive "$root" "$stage" "$archive"
echo "release arm64: $archive ($(stat -c %s "$archive") bytes; glibc $newest at most; needs" \
  "$(needed "$program" | tr '\n' ' ')from the system)"
