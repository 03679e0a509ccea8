#!/usr/bin/env bash
# Builds the web version into build-web/: index.html and the files it loads
# (index.js, index.wasm, index.data with the ten pictures and the music), and
# korvessa.html, the same page with all of them inside, which opens from a
# file (scripts/lib/web_single.py).
# Offline, with Debian's emscripten; zlib, libpng, libogg and libvorbis come
# from Debian's source packages, built once with emcmake into a prefix kept
# on the machine (outside the clone, shared by every clone).
#   scripts/web.sh            build (the prefix is made first when missing)
# Environment: KORVESSA_WEB_CACHE holds the prefix and emscripten's writable
# cache (default /var/cache/korvessa, or ~/.cache/korvessa where that cannot be made).
# Host build-web/ on any static web server; .wasm must be served as
# application/wasm for the browser's streaming compile (others fall back).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KORVESSA_WEB_CACHE:-/var/cache/korvessa}
if [ -z "${KORVESSA_WEB_CACHE:-}" ] && ! mkdir -p "$cache" 2>/dev/null; then cache=$HOME/.cache/korvessa; fi
prefix=$cache/emscripten-prefix
# Bump when the libraries or their flags change: the prefix is then made again.
prefix_version="zlib libpng1.6 libogg libvorbis bookworm -O2 v1"

bash "$root/scripts/setup.sh" emscripten dpkg-dev cmake python3 >/dev/null

# Debian's emscripten cache is read-only and frozen; a writable copy lets the
# build add what it needs without any download.
export EM_CACHE=$cache/emscripten-cache
export EM_FROZEN_CACHE=
# -O2 runs Debian's JS tools, whose modules live in /usr/share/nodejs.
export NODE_PATH=/usr/share/nodejs
mkdir -p "$cache"

# Unpacks a Debian source package in the work folder; prints its folder.
fetch_source() {
  local package=$1 work=$2
  bash "$root/scripts/lib/debian_source.sh" "$work" "$package" || return 1
  echo "$work/${package%%/*}"
}

# zlib's CMake file wants Windows resources Debian's source leaves out: its
# library is its C files, compiled as they stand.
build_zlib() {
  local work=$1 src
  src=$(fetch_source zlib/bookworm "$work")
  (cd "$src" && for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
    inftrees trees uncompr zutil; do emcc -O2 -DHAVE_UNISTD_H -DHAVE_STDARG_H -c "$f.c" -o "$f.o" || exit 1; done &&
    emar rcs libz.a ./*.o) >"$work/zlib.log" 2>&1 || {
    echo "web.sh: building zlib failed; its last lines:" >&2
    tail -20 "$work/zlib.log" >&2
    return 1
  }
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$src/libz.a" "$prefix/lib/"
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
  rm -rf "$src"
}

# One library from its Debian source package, built with its CMake files and
# installed into the prefix.
build_library() {
  local package=$1 work=$2
  local name=${package%%/*}
  shift 2
  local src
  src=$(fetch_source "$package" "$work")
  emcmake cmake -S "$src" -B "$src/build-em" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_FLAGS="-O2" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/node;--no-experimental-fetch" "$@" >"$work/$name.log" 2>&1 &&
    cmake --build "$src/build-em" -j2 >>"$work/$name.log" 2>&1 &&
    cmake --install "$src/build-em" >>"$work/$name.log" 2>&1 || {
    echo "web.sh: building $package failed; its last lines:" >&2
    tail -20 "$work/$name.log" >&2
    return 1
  }
  rm -rf "$src"
}

# Copied whole or not at all, so an interrupted copy is made again.
copy_em_cache() {
  [ -d "$EM_CACHE" ] && return
  rm -rf "$EM_CACHE.partial"
  cp -r /usr/share/emscripten/cache "$EM_CACHE.partial"
  mv "$EM_CACHE.partial" "$EM_CACHE"
}

make_prefix() {
  rm -rf "$prefix"
  mkdir -p "$prefix"
  local work
  work=$(mktemp -d "$cache/web-src.XXXXXX")
  echo "web.sh: building zlib, libpng, libogg and libvorbis for the web into $prefix (a few minutes, once)"
  build_zlib "$work"
  build_library libpng1.6/bookworm "$work" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a"
  build_library libogg/bookworm "$work"
  build_library libvorbis/bookworm "$work" -DOGG_ROOT="$prefix"
  rm -rf "$work"
  echo "$prefix_version" >"$prefix/.stamp"
}

# One builder at a time; the stamp says the prefix is complete.
exec 9>"$cache/emscripten-prefix.lock"
flock 9
copy_em_cache
if [ "$(cat "$prefix/.stamp" 2>/dev/null)" != "$prefix_version" ]; then
  make_prefix
fi
flock -u 9

# The pictures and music, made by the native asset maker.
native=$root/build-web-tools
cmake -S "$root" -B "$native" -DCMAKE_BUILD_TYPE=Release -DKORVESSA_TESTS=OFF -DKORVESSA_BENCH=OFF >/dev/null
cmake --build "$native" -j2 --target assets >/dev/null

# The page, its code and the packed files.
web=$root/build-emscripten
# The libraries are looked for again each time (-U): the prefix may have moved
# (KORVESSA_WEB_CACHE), and a stale cached path would name a folder now gone.
emcmake cmake -S "$root" -B "$web" -U 'KORVESSA_WEB_*' -DCMAKE_BUILD_TYPE=Release -DKORVESSA_TESTS=OFF -DKORVESSA_BENCH=OFF \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DKORVESSA_WEB_ASSETS="$native/assets" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="/usr/bin/node;--no-experimental-fetch" >/dev/null
cmake --build "$web" -j2 --target korvessa_web

out=$root/build-web
rm -rf "$out"
mkdir -p "$out"
cp "$web/index.html" "$web/index.js" "$web/index.wasm" "$web/index.data" "$out/"
# What a server with compression sends: each file gzipped, at most 4 MB in all.
total=0
for file in "$out"/*; do total=$((total + $(gzip -9 <"$file" | wc -c))); done
echo "web.sh: build-web/ ready: $(ls "$out" | tr '\n' ' ')($total bytes gzipped)"
if [ "$total" -gt $((4 * 1024 * 1024)) ]; then
  echo "web.sh: build-web/ is over 4 MB gzipped" >&2
  exit 1
fi
/usr/bin/python3 "$root/scripts/lib/web_single.py" "$out"
