#!/usr/bin/env bash
# Makes the Windows release (scripts/release_windows.sh) and checks the
# program inside the zip under wine, on an X server and in a wine prefix of
# this run's own:
#   - the zip holds the program, the pictures, the music, README.txt and the
#     licences, and the program imports only DLLs every Windows 10 has;
#   - the render mode's sampled frames and the fade's sound are byte for byte
#     the Linux build's (scripts/frame_hashes.sh on both);
#   - a window run shows the demo and ends on Escape with status 0, and one
#     stopped by Ctrl-C in the console it was started from ends with status
#     130, also through the console launcher korvessa.com, which hands on the
#     program's lines and status;
#   - a failed run started without a console (as a double click starts it)
#     shows a message box that says why; missing and damaged files show one
#     box before the run plays, listing them and the folder, then it plays;
#     --help names Windows' stop keys;
#   - unpacked into a folder with a non-ASCII name and started from elsewhere,
#     it finds its files beside itself and renders into another non-ASCII
#     folder the same frames;
#   - full screen on Xorg's dummy driver switches to 1440x900; another window
#     taking the focus gives the desktop its own mode back and minimises the
#     run, which goes on; brought back, it switches again; Escape ends it in
#     the desktop's mode; on a monitor without that mode it keeps the
#     desktop's and shows the frame between bars;
#   - the video export runs through the child-process seam with a stand-in
#     encoder built for Windows beside the program, says where to get
#     ffmpeg.exe when it is missing, and reports an encoder's failure;
#   - the music as Windows' audio plays it (through wine into ALSA's file
#     plugin) is the demo's sound from 100 s, sample for sample.
# Exits non-zero on the first failure. Makes the Linux build (build/) and the
# library prefix (scripts/lib/windows_deps.sh) when missing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/scripts/setup.sh" --tests wine wine64 unzip >&2
[ -f "$root/build/CMakeCache.txt" ] || cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target korvessa assets >/dev/null
bash "$root/scripts/release_windows.sh"
zip="$root/build-release/korvessa-windows-x86_64.zip"

fail() { echo "windows check: $*" >&2; exit 1; }
# The id of a window titled korvessa that is on screen, or nothing. Named
# comes before mapped, and focusing a window not yet mapped fails.
visible_korvessa() { xdotool search --onlyvisible --name '^korvessa$' 2>/dev/null | head -n 1 || true; }

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -x "$wine" ] || fail "no wine64 (Debian's wine64 package)"
export KORVESSA_WINE=$wine

work=$(mktemp -d "${TMPDIR:-/tmp}/korvessa-windows-check.XXXXXX")
# shellcheck source=lib/x_server.sh
. "$root/scripts/lib/x_server.sh"
cleanup() {
  # Only this run's wine server and X server.
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  stop_x_server
  rm -rf "$work"
}
trap cleanup EXIT

echo "windows check: the zip's contents"
unzip -q "$zip" -d "$work/unpacked"
release="$work/unpacked/korvessa"
exe="$release/korvessa.exe"
for file in korvessa.exe korvessa.com 01.png 02.png 03.png 04.png 05.png 06.png 07.png aa.png velmo.png fendra.png korvessa.ogg \
  README.txt licences/libsdl2.txt licences/gcc-runtime.txt; do
  [ -s "$release/$file" ] || fail "the zip lacks korvessa/$file"
done
[ "$(unzip -Z1 "$zip" | grep -cv '^korvessa/')" = 0 ] || fail "the zip holds files outside korvessa/"
grep -q $'\r$' "$release/README.txt" || fail "README.txt lacks Windows line ends"
bash "$root/scripts/lib/windows_imports.sh" "$exe"
bash "$root/scripts/lib/windows_imports.sh" "$release/korvessa.com"

start_x_server "$work" Xvfb -screen 0 1920x1080x24 -nolisten tcp || fail "Xvfb did not start"

# The prefix, made once for this run. Wine's helper processes inherit the
# first call's output: theirs goes to /dev/null, or a pipeline never ends.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
"$wine" wineboot -i >/dev/null 2>&1 </dev/null || fail "wineboot failed"
wineserver -p >/dev/null 2>&1 </dev/null || true # already up after wineboot: stays up

# Wine's desktop held open while programs come and go, as a Windows session's
# is (tests/windows/desktop_pin.cpp): started again for every program, it did
# not come up in time once on a busy machine, and the program could not make
# its window. Wine's server stops the pin with everything else.
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Werror -municode -mwindows -static \
  -o "$work/desktop_pin.exe" "$root/tests/windows/desktop_pin.cpp" || fail "the desktop pin did not build"
export KORVESSA_DESKTOP_PIN="$work/desktop_pin.exe"
pin_desktop() {
  "$KORVESSA_WINE" "$KORVESSA_DESKTOP_PIN" >"$KORVESSA_DESKTOP_PIN.out" 2>/dev/null </dev/null &
  local pin=$!
  for _ in $(seq 1200); do
    grep -q ready "$KORVESSA_DESKTOP_PIN.out" 2>/dev/null && return 0
    kill -0 "$pin" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
export -f pin_desktop
pin_desktop || fail "wine's desktop did not start"

echo "windows check: sampled frames and sound against the Linux build"
linux_hashes=$(bash "$root/scripts/frame_hashes.sh" "$root/build")
windows_hashes=$(bash "$root/scripts/frame_hashes.sh" "$root/build" "$exe")
[ -n "$linux_hashes" ] && [ "$linux_hashes" = "$windows_hashes" ] ||
  { diff <(echo "$linux_hashes") <(echo "$windows_hashes") || true; fail "the Windows program renders differently"; }
echo "windows check: $(echo "$windows_hashes" | wc -l) files alike"

# Starts a window run in the background ($run) and waits for its window ($window);
# with PARENT, the program is started by that Windows program.
start_window_run() { # LOG [PARENT [PROGRAM]]
  if [ $# -gt 1 ]; then
    (cd "$release" && exec "$wine" "$2" "${3:-korvessa.exe}" --window >"$1" 2>&1) &
  else
    (cd "$release" && exec "$wine" "$exe" --window >"$1" 2>&1) &
  fi
  run=$!
  window=
  for _ in $(seq 300); do
    window=$(visible_korvessa)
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

# The program is a GUI one: it gets Ctrl-C from the console of the program
# that started it. A program wine starts from this shell has no Windows
# console, so a console parent built for Windows (tests/windows/) makes one,
# starts the program on it, and turns the SIGINT wine hands it into a Ctrl-C
# for the whole console, as pressing Ctrl-C in a cmd window does; the
# program's status comes back through it.
echo "windows check: a window run stopped by Ctrl-C in the console it was started from"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Werror -municode -static -o "$work/console_parent.exe" \
  "$root/tests/windows/console_parent.cpp" || fail "the console parent did not build"
start_window_run "$work/stop.log" "$work/console_parent.exe"
kill -INT "$run"
wait_for_end Ctrl-C
[ "$status" = 130 ] && grep -q "stopped by SIGINT" "$work/stop.log" ||
  { cat "$work/stop.log"; fail "Ctrl-C ended the run with status $status (130 expected)"; }

# korvessa.com, what typing `korvessa` in cmd or PowerShell starts: it waits
# for korvessa.exe and ends with its status, its lines in the same place.
echo "windows check: the console launcher korvessa.com hands on lines and status"
(cd "$release" && "$wine" korvessa.com --version >"$work/com-version.out" 2>&1) ||
  { cat "$work/com-version.out"; fail "korvessa.com --version failed"; }
tr -d '\r' <"$work/com-version.out" | grep -qx "korvessa [0-9.]*" ||
  { cat "$work/com-version.out"; fail "korvessa.com --version printed no version"; }
status=0
(cd "$release" && "$wine" korvessa.com --frames 'not a range' --render "$work/never" >"$work/com-bad.out" 2>&1) ||
  status=$?
[ "$status" = 2 ] && grep -q "korvessa: " "$work/com-bad.out" ||
  { cat "$work/com-bad.out"; fail "a usage error through korvessa.com gave status $status (2 expected)"; }
start_window_run "$work/com-stop.log" "$work/console_parent.exe" korvessa.com
kill -INT "$run"
wait_for_end Ctrl-C
[ "$status" = 130 ] && grep -q "stopped by SIGINT" "$work/com-stop.log" ||
  { cat "$work/com-stop.log"; fail "Ctrl-C through korvessa.com ended with status $status (130 expected)"; }

# Started as a double click starts it (no console, no standard handles), a
# failed run says why in a message box titled korvessa, and still ends with
# its status once the box is closed.
# The box's text is read inside wine (tests/windows/box_text.cpp), which also
# presses its OK.
echo "windows check: a failed run without a console says why in a message box"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Werror -municode -static -o "$work/box_text.exe" \
  "$root/tests/windows/box_text.cpp" || fail "the box reader did not build"
(cd "$release" && exec "$wine" "$work/console_parent.exe" --detached korvessa.exe --no-such-option \
  >"$work/box.log" 2>&1) &
run=$!
"$wine" "$work/box_text.exe" 60 >"$work/box-text.log" 2>&1 ||
  { kill "$run" 2>/dev/null || true; cat "$work/box-text.log"; fail "no message box for a failed run without a console"; }
wait_for_end "closing the message box"
[ "$status" = 2 ] || { cat "$work/box.log"; fail "the run behind the message box ended with status $status (2 expected)"; }
grep -q "korvessa: unknown argument '--no-such-option' (try --help)" "$work/box-text.log" ||
  { cat "$work/box-text.log"; fail "the message box does not say why the run failed"; }

# Missing and damaged files: one box before the run plays, naming them and
# the folder; after OK the run plays. From a console no box (the window run
# above printed its lines and showed none).
echo "windows check: missing and damaged files without a console: one box, then the run"
damaged="$work/damaged files"
cp -r "$release" "$damaged"
rm "$damaged/02.png"
head -c 100 "$release/03.png" >"$damaged/03.png"
head -c 100 "$release/korvessa.ogg" >"$damaged/korvessa.ogg"
(cd "$damaged" && exec "$wine" "$work/console_parent.exe" --detached korvessa.exe --window >"$work/damaged.log" 2>&1) &
run=$!
"$wine" "$work/box_text.exe" 120 >"$work/damaged-box.log" 2>&1 ||
  { kill "$run" 2>/dev/null || true; cat "$work/damaged-box.log"; fail "no box for missing and damaged files"; }
tr -d '\r' <"$work/damaged-box.log" >"$work/damaged-box.txt"
grep -q "looked for in .*damaged files:" "$work/damaged-box.txt" && grep -q "^02.png: " "$work/damaged-box.txt" &&
  grep -q "^03.png: " "$work/damaged-box.txt" && grep -q "^korvessa.ogg: " "$work/damaged-box.txt" &&
  ! grep -q "^01.png\|^korvessa: " "$work/damaged-box.txt" ||
  { cat "$work/damaged-box.txt"; fail "the box does not list the missing and the damaged file and the folder"; }
window=
for _ in $(seq 600); do
  # The demo's window, not the closing box: the window run is 1440x900.
  for id in $(xdotool search --onlyvisible --name '^korvessa$' 2>/dev/null); do
    xdotool getwindowgeometry "$id" 2>/dev/null | grep -q 'Geometry: 1440x900' && window=$id
  done
  [ -n "$window" ] && break
  kill -0 "$run" 2>/dev/null || break
  sleep 0.1
done
[ -n "$window" ] || { kill "$run" 2>/dev/null || true; fail "the run did not play after the box"; }
xdotool windowfocus --sync "$window"
xdotool key --clearmodifiers Escape
wait_for_end Escape
[ "$status" = 0 ] || fail "the run with missing files ended with status $status"
(cd "$damaged" && timeout 120 "$wine" "$work/console_parent.exe" korvessa.exe --render "$work/damaged-out" \
  --frames 0:0 >"$work/damaged-console.log" 2>&1) && grep -q "^korvessa: 02.png: " "$work/damaged-console.log" ||
  { cat "$work/damaged-console.log"; fail "from a console the missing files are not printed, or a box held the run"; }

echo "windows check: --help in Windows' words"
(cd "$release" && "$wine" "$exe" --help >"$work/help.log" 2>&1) || fail "--help failed"
grep -q "Ctrl-Break in its console" "$work/help.log" && ! grep -q "kill" "$work/help.log" ||
  { cat "$work/help.log"; fail "--help on Windows names the POSIX signals"; }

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
# In Windows' own separators, no trailing slash.
tr -d '\r' <"$work/unicode.log" | grep "reading them from" | grep -q '[A-Z]:\\[^/]*\\Sérénade Ærø Жар-птица 夜明け$' ||
  { cat "$work/unicode.log"; fail "the folder is not named in Windows' separators"; }

# Debian's ffmpeg is a Linux program, which wine cannot start, and Debian has
# no Windows build of it: the export runs through the child-process seam with
# a stand-in encoder built for Windows (tests/windows/encoder_stand_in.cpp),
# which reads both pipes and writes what it got, and reads that back as
# ffprobe. Its "frames" are counted from the bytes that came through.
echo "windows check: the video export through a stand-in ffmpeg.exe and ffprobe.exe"
exports="$work/exports"
mkdir -p "$exports"
(cd "$work" && "$wine" "$exe" --render "$exports/none.mkv" --frames 0:9 >"$work/none.log" 2>&1) &&
  fail "an export without ffmpeg.exe succeeded"
grep -q "needs the ffmpeg command; put ffmpeg.exe .* beside korvessa.exe" "$work/none.log" ||
  { cat "$work/none.log"; fail "no hint where to put ffmpeg.exe"; }
grep -q "apt-get" "$work/none.log" && fail "the Windows hint names apt-get"
[ ! -e "$exports/none.mkv" ] || fail "an export without ffmpeg.exe left a file"
x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -Wall -Wextra -Werror -static -o "$work/stand-in.exe" \
  "$root/tests/windows/encoder_stand_in.cpp" || fail "the stand-in encoder did not build"
cp "$work/stand-in.exe" "$release/ffmpeg.exe"
cp "$work/stand-in.exe" "$release/ffprobe.exe"
for format in mkv mp4; do
  (cd "$work" && "$wine" "$exe" --render "$exports/demo.$format" --frames 0:29 >"$work/export.log" 2>&1) ||
    { cat "$work/export.log"; fail "the export to .$format through the stand-in failed"; }
  read -r _ source _ _ _ _ video_bytes audio_bytes <"$exports/demo.$format" || true
  width=${source%x*} height=${source#*x}
  [ -n "$video_bytes" ] && [ "$video_bytes" = $((30 * width * height * 3)) ] && [ "${audio_bytes:-0}" -gt 0 ] ||
    { cat "$exports/demo.$format"; fail "the stand-in did not get 30 frames and the sound through the pipes"; }
  grep -q "korvessa: .*demo.$format: .* 30 frames of [0-9]*x[0-9]* at [0-9]* fps" "$work/export.log" ||
    { cat "$work/export.log"; fail "no summary line after the export to .$format"; }
done
(cd "$work" && KORVESSA_STAND_IN_FAIL="stand-in: cannot encode this" \
  "$wine" "$exe" --render "$exports/failed.mkv" --frames 0:9 >"$work/failed.log" 2>&1) &&
  fail "an export whose encoder failed succeeded"
grep -q "failed.mkv: ffmpeg failed with exit status 3: stand-in: cannot encode this" "$work/failed.log" ||
  { cat "$work/failed.log"; fail "the encoder's failure was not reported in one line"; }
[ "$(ls -A "$exports" | grep -v '^demo\.')" = "" ] || { ls -A "$exports"; fail "a failed export left files behind"; }
rm -f "$release/ffmpeg.exe" "$release/ffprobe.exe"

# The sound the program plays through Windows' audio (WASAPI, which wine
# hands to ALSA): ALSA's file plugin, set up in a HOME of this check's own,
# writes it to a file. It must be the demo's own sound from 100 s, sample for
# sample, as the Linux render mode makes it: wine mixes in 32-bit float, which
# holds every 16-bit sample exactly.
echo "windows check: the music as Windows' audio plays it"
mkdir -p "$work/home"
cat >"$work/home/.asoundrc" <<EOF_INNER
pcm.!default {
  type file
  slave.pcm "null"
  file "$work/played.raw"
  format "raw"
}
EOF_INNER
(cd "$release" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "$root/build/korvessa" --render "$work/from100" \
  --frames 6000:6119 >"$work/from100.log" 2>&1) || { cat "$work/from100.log"; fail "the Linux render from 100 s failed"; }
(cd "$release" && exec env HOME="$work/home" "$wine" "$exe" --window --from 100 >"$work/sound.log" 2>&1) &
run=$!
# Three seconds of 44.1 kHz stereo float played, 60 s at most.
for _ in $(seq 600); do
  [ "$(stat -c %s "$work/played.raw" 2>/dev/null || echo 0)" -ge 1058400 ] && break
  kill -0 "$run" 2>/dev/null || break
  sleep 0.1
done
window=$(visible_korvessa)
[ -n "$window" ] && xdotool windowfocus --sync "$window" && xdotool key --clearmodifiers Escape
wait_for_end Escape
[ "$status" = 0 ] || { cat "$work/sound.log"; fail "the run with sound ended with status $status"; }
grep -q "no audio device" "$work/sound.log" && { cat "$work/sound.log"; fail "the run found no audio device"; }
python3 - "$work/played.raw" "$work/from100/audio.wav" <<'EOF_PY' || fail "what Windows' audio played is not the demo's sound from 100 s"
import array, sys
played = array.array("f")
data = open(sys.argv[1], "rb").read()
played.frombytes(data[:len(data) // 4 * 4])
expected = array.array("h")
expected.frombytes(open(sys.argv[2], "rb").read()[44:])
samples = [round(value * 32768) for value in played]
start = next((i for i in range(len(samples) - 64) if samples[i:i + 64] == list(expected[:64])), -1)
if start < 0:
    sys.exit("the start of the music from 100 s is not in what was played")
compared = min(len(expected), len(samples) - start)
differing = sum(1 for k in range(compared) if samples[start + k] != expected[k])
print(f"windows check: {compared // 2} sample frames played after {start // 2} of silence, {differing} differing")
sys.exit(0 if compared == len(expected) and differing == 0 else 1)
EOF_PY

# Full screen with a real mode switch: Xorg's dummy driver has RandR modes,
# with 1440x900 added (tests/tools/with_xorg_dummy.sh). The prefix's wine
# server belongs to the Xvfb display: it is stopped, and a new one starts on
# Xorg's and is stopped there.
echo "windows check: full screen switches to 1440x900 and gives the desktop its mode back"
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
cat >"$work/full-screen.sh" <<'EOF_INNER'
"$KORVESSA_WINE" wineboot >/dev/null 2>&1 </dev/null
wineserver -p >/dev/null 2>&1 </dev/null || true
pin_desktop || { echo "wine's desktop did not start"; exit 1; }
bash "$KORVESSA_SOURCE/tests/tools/mode_switch_check.sh" "$@"
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
EOF_INNER
for way in escape focus-loss; do
  (cd "$release" && KORVESSA_SOURCE=$root bash "$root/tests/tools/with_xorg_dummy.sh" bash "$work/full-screen.sh" \
    "$way" "$wine" korvessa.exe --from 60 >"$work/full-screen-$way.log" 2>&1) ||
    { cat "$work/full-screen-$way.log"; fail "the full-screen check ($way) could not run"; }
  log="$work/full-screen-$way.log"
  grep -qx "switched=1440x900" "$log" || { cat "$log"; fail "full screen did not switch to 1440x900"; }
  if [ "$way" = focus-loss ]; then
    grep -qx "focus_lost=1920x1080" "$log" && grep -qx "minimised=1" "$log" && grep -qx "running=1" "$log" ||
      { cat "$log"; fail "losing the focus did not give the desktop its 1920x1080 back and minimise the run"; }
    grep -qx "regained=1440x900" "$log" || { cat "$log"; fail "brought back, the run did not switch to 1440x900 again"; }
  fi
  grep -qx "status=0" "$log" && grep -qx "ended=1920x1080" "$log" ||
    { cat "$log"; fail "the full-screen run ($way) did not end with status 0 in the desktop's mode"; }
done

# A monitor without 1440x900: the desktop keeps its 1920x1080, and the frame
# is scaled to 1728x1080 between black bars of 96 pixels.
echo "windows check: full screen without a 1440x900 mode keeps the desktop's, with bars"
cat >"$work/bars.sh" <<'EOF_INNER'
"$KORVESSA_WINE" wineboot >/dev/null 2>&1 </dev/null
wineserver -p >/dev/null 2>&1 </dev/null || true
pin_desktop || { echo "wine's desktop did not start"; exit 1; }
"$KORVESSA_WINE" korvessa.exe --from 30 & pid=$!
for _ in $(seq 300); do
  window=$(xdotool search --onlyvisible --name '^korvessa$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.1
done
# Screenshots until the frame shows something, 60 s at most.
for _ in $(seq 120); do
  ffmpeg -v error -y -f x11grab -video_size 1920x1080 -i "$DISPLAY" -frames:v 1 -f rawvideo -pix_fmt rgb24 "$1"
  python3 - "$1" <<'EOF_PY' && break
import sys
shot = open(sys.argv[1], "rb").read()
sys.exit(0 if max(shot[(540 * 1920 + 96) * 3:(540 * 1920 + 1824) * 3]) > 40 else 1)
EOF_PY
  sleep 0.5
done
echo "mode=$(xrandr | awk '/\*/ { print $1; exit }')"
[ -n "$window" ] && xdotool windowfocus "$window"
sleep 0.5
xdotool key Escape
for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
wait "$pid"; echo "status=$?"
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
EOF_INNER
(cd "$release" && bash "$root/tests/tools/with_xorg_dummy.sh" --no-1440x900 bash "$work/bars.sh" "$work/bars.rgb" \
  >"$work/bars.log" 2>&1) || { cat "$work/bars.log"; fail "the full-screen check without 1440x900 could not run"; }
grep -qx "mode=1920x1080" "$work/bars.log" && grep -qx "status=0" "$work/bars.log" ||
  { cat "$work/bars.log"; fail "full screen without 1440x900 changed the mode or did not end on Escape"; }
python3 - "$work/bars.rgb" <<'EOF_PY' || fail "the frame is not scaled to 1728x1080 between black bars of 96 pixels"
import sys
shot = open(sys.argv[1], "rb").read()
assert len(shot) == 1920 * 1080 * 3, "no screenshot"
def brightest(x0, x1):
    return max(max(shot[(y * 1920 + x0) * 3:(y * 1920 + x1) * 3]) for y in range(0, 1080, 4))
bars = max(brightest(0, 94), brightest(1826, 1920))
frame = brightest(96, 1824)
print(f"windows check: bars at most {bars}, frame up to {frame}")
sys.exit(0 if bars == 0 and frame > 40 else 1)
EOF_PY

# A scaled desktop (wine's LogPixels at 144, Windows' 150 %): the program
# declares per-monitor DPI awareness in its manifest, so its window and its
# full screen are measured in the screen's own pixels.
echo "windows check: at 144 DPI the window and full screen keep their sizes in pixels"
grep -aq "PerMonitorV2" "$exe" || fail "the program's manifest does not declare per-monitor DPI awareness"
cat >"$work/dpi.sh" <<'EOF_INNER'
"$KORVESSA_WINE" wineboot >/dev/null 2>&1 </dev/null
for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
  "$KORVESSA_WINE" reg add "$key" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1 </dev/null
done
# Read when wine starts: started again.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
"$KORVESSA_WINE" wineboot >/dev/null 2>&1 </dev/null
pin_desktop || { echo "wine's desktop did not start"; exit 1; }
for way in --window --keep-mode; do
  "$KORVESSA_WINE" korvessa.exe "$way" --from 30 & pid=$!
  window=
  for _ in $(seq 300); do
    for id in $(xdotool search --onlyvisible --name '^korvessa$' 2>/dev/null); do window=$id; done
    [ -n "$window" ] && break
    sleep 0.1
  done
  sleep 2 # placed and sized
  [ -n "$window" ] && echo "size$way=$(xdotool getwindowgeometry "$window" | sed -n 's/ *Geometry: //p')"
  [ -n "$window" ] && xdotool windowfocus "$window"
  sleep 0.5
  xdotool key Escape
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  wait "$pid"; echo "status$way=$?"
done
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
EOF_INNER
(cd "$release" && bash "$root/tests/tools/with_xorg_dummy.sh" --no-1440x900 bash "$work/dpi.sh" >"$work/dpi.log" 2>&1) ||
  { cat "$work/dpi.log"; fail "the check at 144 DPI could not run"; }
grep -qx "size--window=1440x900" "$work/dpi.log" && grep -qx "size--keep-mode=1920x1080" "$work/dpi.log" &&
  grep -qx "status--window=0" "$work/dpi.log" && grep -qx "status--keep-mode=0" "$work/dpi.log" ||
  { cat "$work/dpi.log"; fail "at 144 DPI the window is not 1440x900 or full screen does not cover 1920x1080"; }

echo "windows check: all passed"
