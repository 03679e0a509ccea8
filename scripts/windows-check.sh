#!/usr/bin/env bash
# Makes the Windows release (scripts/release-windows.sh) and checks the
# program inside the zip under wine, on an X server and in a wine prefix of
# this run's own:
#   - the zip holds the program, the pictures, the music, README.txt and the
#     licences, and the program imports only DLLs every Windows 10 has;
#   - the render mode's sampled frames and the fade's sound are byte for byte
#     the Linux build's (scripts/frame_hashes.sh on both);
#   - a window run shows the demo and ends on Escape with status 0, and one
#     stopped by Ctrl-C (SIGINT, which wine hands on as the console's Ctrl-C)
#     ends with status 130;
#   - unpacked into a folder with a non-ASCII name and started from elsewhere,
#     it finds its files beside itself and renders into another non-ASCII
#     folder the same frames.
# Exits non-zero on the first failure. Makes the Linux build (build/) and the
# library prefix (scripts/windows-deps.sh) when missing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/setup.sh" --tests wine wine64 unzip >&2
[ -f "$root/build/CMakeCache.txt" ] || cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target korvessa assets >/dev/null
bash "$root/scripts/release-windows.sh"
zip="$root/build-release/korvessa-windows-x86_64.zip"

fail() { echo "windows check: $*" >&2; exit 1; }

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || fail "no wine64 (Debian's wine64 package)"
export KORVESSA_WINE=$wine

work=$(mktemp -d "${TMPDIR:-/tmp}/korvessa-windows-check.XXXXXX")
xvfb_pid=
cleanup() {
  # Only this run's wine server and X server.
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

echo "windows check: the zip's contents"
unzip -q "$zip" -d "$work/unpacked"
release="$work/unpacked/korvessa"
exe="$release/korvessa.exe"
for file in korvessa.exe 01.png 02.png 03.png 04.png 05.png 06.png 07.png aa.png velmo.png fendra.png korvessa.ogg \
  README.txt licences/libsdl2.txt licences/gcc-runtime.txt; do
  [ -s "$release/$file" ] || fail "the zip lacks korvessa/$file"
done
[ "$(unzip -Z1 "$zip" | grep -cv '^korvessa/')" = 0 ] || fail "the zip holds files outside korvessa/"
grep -q $'\r$' "$release/README.txt" || fail "README.txt lacks Windows line ends"
bash "$root/scripts/windows-imports.sh" "$exe"

# An X server whose display number it picks itself.
exec 8>"$work/display"
Xvfb -displayfd 8 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 8>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# The prefix, made once for this run. Wine's helper processes inherit the
# first call's output: theirs goes to /dev/null, or a pipeline never ends.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
"$wine" wineboot -i >/dev/null 2>&1 </dev/null || fail "wineboot failed"
wineserver -p >/dev/null 2>&1 </dev/null || true # already up after wineboot: stays up

echo "windows check: sampled frames and sound against the Linux build"
linux_hashes=$(bash "$root/scripts/frame_hashes.sh" "$root/build")
windows_hashes=$(bash "$root/scripts/frame_hashes.sh" "$root/build" "$exe")
[ -n "$linux_hashes" ] && [ "$linux_hashes" = "$windows_hashes" ] ||
  { diff <(echo "$linux_hashes") <(echo "$windows_hashes") || true; fail "the Windows program renders differently"; }
echo "windows check: $(echo "$windows_hashes" | wc -l) files alike"

# Starts a window run in the background ($run) and waits for its window ($window).
start_window_run() { # LOG
  (cd "$release" && exec "$wine" "$exe" --window >"$1" 2>&1) &
  run=$!
  window=
  for _ in $(seq 300); do
    window=$(xdotool search --name '^korvessa$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    kill -0 "$run" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    kill "$run" 2>/dev/null || true
    cat "$1"
    fail "no window showed within 30 s"
  fi
  sleep 2 # a few frames drawn
}
# Waits up to 30 s for the run to end; its status in $status.
wait_for_end() {
  status=
  for _ in $(seq 300); do
    if ! kill -0 "$run" 2>/dev/null; then
      wait "$run" && status=0 || status=$?
      return
    fi
    sleep 0.1
  done
  kill "$run" 2>/dev/null || true
  fail "the window run did not end within 30 s of $1"
}

echo "windows check: a window run ended with Escape"
start_window_run "$work/window.log"
# No window manager here: the focus is set directly.
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers Escape
wait_for_end Escape
[ "$status" = 0 ] || { cat "$work/window.log"; fail "the window run ended with status $status"; }

# Wine turns SIGINT into the console's Ctrl-C event.
echo "windows check: a window run stopped by Ctrl-C"
start_window_run "$work/stop.log"
kill -INT "$run"
wait_for_end Ctrl-C
[ "$status" = 130 ] && grep -q "stopped by SIGINT" "$work/stop.log" ||
  { cat "$work/stop.log"; fail "Ctrl-C ended the run with status $status (130 expected)"; }

echo "windows check: a folder with a non-ASCII name"
folder="$work/Sérénade Ærø Жар-птица 夜明け"
mkdir -p "$folder"
cp -r "$release/." "$folder/"
target="$work/Fotos Größe ё"
(cd "$work" && "$wine" "$folder/korvessa.exe" --render "$target" --frames 800:801 >"$work/unicode.log" 2>&1) ||
  { cat "$work/unicode.log"; fail "the render from a non-ASCII folder failed"; }
unicode_hashes=$(cd "$target" && sha256sum frame-*.png audio.wav | sed 's|  |  800:801/|')
expected=$(echo "$linux_hashes" | grep '  800:801/')
[ "$unicode_hashes" = "$expected" ] ||
  { diff <(echo "$expected") <(echo "$unicode_hashes") || true; fail "the frames rendered in a non-ASCII folder differ"; }
grep -q "reading them from .*Жар-птица 夜明け" "$work/unicode.log" ||
  { cat "$work/unicode.log"; fail "the program did not say it read its files from its own folder"; }

echo "windows check: all passed"
