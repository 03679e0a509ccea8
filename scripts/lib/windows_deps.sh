#!/usr/bin/env bash
# Builds the libraries the Windows program links statically (SDL2, zlib,
# libpng, libogg, libvorbis) for 64-bit Windows with Debian's mingw-w64, from
# Debian's own source packages, into a prefix kept on the machine outside the
# clone: KORVESSA_MINGW_PREFIX, default /var/cache/korvessa/mingw-w64-prefix.
# A later run finds the prefix and its stamp and does nothing; the prefix is
# made again when it is missing, or when this script, the toolchain file or
# the compiler changed. Prints the prefix on its last line.
# Needs root (apt-get source downloads as _apt into a temporary folder).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=${KORVESSA_MINGW_PREFIX:-/var/cache/korvessa/mingw-w64-prefix}
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
triple=x86_64-w64-mingw32
# Source packages, from the release itself (the security pocket may lack the
# .orig tarballs of zlib and libpng).
sources=(libsdl2/bookworm zlib/bookworm libpng1.6/bookworm libogg/bookworm libvorbis/bookworm)

bash "$root/scripts/setup.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 dpkg-dev make >&2

# shellcheck source=kept_prefix.sh
. "$root/scripts/lib/kept_prefix.sh"
label="windows deps"
open_kept_prefix "$triple-g++-posix" lib/libSDL2.a

src() { echo "$work/$1"; }

jobs=$(nproc)
cmake_build() { # NAME SOURCE_DIR CMAKE_ARGS...
  local name=$1 dir=$2
  shift 2
  echo "windows deps: $name" >&2
  cmake -S "$dir" -B "$work/build-$name" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKORVESSA_MINGW_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$path_map" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >>"$log" 2>&1 ||
    fail "configuring $name"
  cmake --build "$work/build-$name" -j"$jobs" >>"$log" 2>&1 || fail "building $name"
  cmake --install "$work/build-$name" >>"$log" 2>&1 || fail "installing $name"
}

# zlib compiled file by file (Debian's source lacks zlib's win32 makefile):
# a plain libz.a.
echo "windows deps: zlib" >&2
zlib=$(src zlib)
mkdir -p "$work/build-zlib" "$prefix/include" "$prefix/lib"
for name in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
  uncompr zutil; do
  "$triple-gcc-posix" -O2 "$path_map" -c "$zlib/$name.c" -o "$work/build-zlib/$name.o" >>"$log" 2>&1 || fail "building zlib"
done
"$triple-ar" rcs "$prefix/lib/libz.a" "$work/build-zlib"/*.o
install -m 644 "$zlib/zlib.h" "$zlib/zconf.h" "$prefix/include/"

cmake_build libpng "$(src libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
cmake_build libogg "$(src libogg)" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
# libvorbis with the flags Debian's own build gets from its configure on
# x86_64 Linux (its -O2 last): the decoder's float code then gives the same
# samples, bit for bit, as the Linux program's libvorbis.
cmake_build libvorbis "$(src libvorbis)" -DCMAKE_BUILD_TYPE= \
  -DCMAKE_C_FLAGS="-O3 -ffast-math -mno-ieee-fp -D_REENTRANT -fsigned-char -O2 $path_map"
cmake_build SDL2 "$(src libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF

# The sources' licences, for the release's licences/ folder.
mkdir -p "$prefix/licences"
for package in libsdl2 zlib libpng1.6 libogg libvorbis; do
  cp "$(src "$package")/debian/copyright" "$prefix/licences/$package.txt"
done
close_kept_prefix
