#!/usr/bin/env bash
# Cross-builds the Windows program, build-windows/korvessa.exe, and its
# console launcher korvessa.com, with Debian's
# mingw-w64: the libraries from scripts/lib/windows_deps.sh's kept prefix (made
# first when missing), the icon from the Linux build's assets (build/, whose
# `assets` target is made when missing).
#   scripts/windows_build.sh [BUILD_DIR]   (default: build-windows)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-windows}
prefix=$(bash "$root/scripts/lib/windows_deps.sh" | tail -n 1)

if [ ! -f "$root/build/assets/fendra.png" ]; then
  cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build" -j"$(nproc)" --target assets >/dev/null
fi
cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DKORVESSA_MINGW_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DKORVESSA_HOST_ASSETS="$root/build/assets" >/dev/null
cmake --build "$out" -j"$(nproc)" --target korvessa
