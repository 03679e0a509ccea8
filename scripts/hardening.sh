#!/usr/bin/env bash
# The hardening checks, each in a build folder of its own:
#   1. every test built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (build-asan/), any report fatal;
#   2. korvessa --render of a few frames across every scene boundary under
#      the same sanitizers;
#   3. the same kind of render under valgrind's memcheck: no invalid read or
#      write, no use of uninitialised values in our code;
#   4. the libFuzzer targets (clang, build-fuzz/) on their seeds and every
#      input kept from earlier finds, FUZZ_SECONDS each (default 60).
# Installs what is missing first. Exits non-zero at the first failure.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh" --tests clang libclang-rt-14-dev valgrind
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
suppressions="$root/tests/data/lsan_suppressions.txt"

# Leaks are not checked where OpenGL runs: Mesa, LLVM and the libraries SDL
# unloads at exit leave allocations whose stacks end in unloaded modules, and
# LLVM's JIT frees with free() what it took with new. Our loaders, where a
# hostile file could make us leak, are leak-checked by the fuzzers below.
export ASAN_OPTIONS=detect_leaks=0:alloc_dealloc_mismatch=0:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# With no session bus, libdbus (which SDL asks when it starts its video)
# forks to launch one. This sanitizer's allocator is not fork-safe: a child
# forked while a loading thread allocates waits forever on the allocator's
# lock, and the run hangs in SDL_Init. No bus here: nothing is forked.
export DBUS_SESSION_BUS_ADDRESS=disabled:

echo "hardening: sanitizer build"
asan="$root/build-asan"
cmake -S "$root" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVESSA_SANITIZE=address,undefined \
  -DKORVESSA_BENCH=OFF >/dev/null
cmake --build "$asan" -j"$jobs"

echo "hardening: every test under the sanitizers"
# The live pacing tests measure wall-clock presents per second, which the
# sanitizers' slowdown says nothing about; the plain test run has them.
(cd "$asan" && ctest --output-on-failure -j"$jobs" --timeout 1800 -E '^LivePace\.')

# The last frame of each scene and the first of the next; the demo's last frame.
ranges=(1031:1034 2081:2084 3527:3530 3671:3674 4751:4754 5711:5714 6851:6854 7738:7740)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$asan"/assets/* "$work/"
cd "$work"
for range in "${ranges[@]}"; do
  echo "hardening: render $range under the sanitizers"
  rm -rf out
  "$asan/korvessa" --render out --frames "$range" 2>render.log || { cat render.log; exit 1; }
  first=${range%%:*}
  last=${range##*:}
  [ "$(ls out/frame-*.png | wc -l)" -eq $((last - first + 1)) ] || { echo "hardening: frames missing for $range"; exit 1; }
done

# valgrind runs the release build: the sanitizers' runtime and valgrind do not mix.
echo "hardening: render 1031:1034 under valgrind"
release="$root/build"
cmake -S "$root" -B "$release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$release" -j"$jobs" --target korvessa assets
rm -rf out
valgrind --quiet --error-exitcode=1 --smc-check=all-non-file --suppressions="$root/tests/data/valgrind.supp" \
  "$release/korvessa" --render out --frames 1031:1034 2>valgrind.log || { cat valgrind.log; exit 1; }

echo "hardening: fuzzing ${fuzz_seconds}s per target"
fuzz="$root/build-fuzz"
cmake -S "$root" -B "$fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVESSA_FUZZ=ON -DKORVESSA_TESTS=OFF -DKORVESSA_BENCH=OFF >/dev/null
cmake --build "$fuzz" -j"$jobs" --target picture_fuzz sound_fuzz
# No OpenGL in the fuzz targets, so leak stacks can take the slow, complete
# unwind that sees through libraries built without frame pointers.
export ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"
mkdir -p "$fuzz/finds"
for target in picture sound; do
  corpus="$work/corpus-$target"
  mkdir -p "$corpus"
  seeds=()
  for folder in "$root/tests/data/fuzz/$target" "$root/fuzz/seeds/$target"; do
    [ -d "$folder" ] && seeds+=("$folder")
  done
  [ "$target" = picture ] && seeds+=("$root/tests/data/pngsuite")
  echo "hardening: $target fuzzer"
  "$fuzz/${target}_fuzz" "$corpus" "${seeds[@]}" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$fuzz/finds/$target-" -print_final_stats=1 >"$work/$target-fuzz.log" 2>&1 ||
    { grep -A40 -E "ERROR|SUMMARY|deadly" "$work/$target-fuzz.log" | head -80; tail -n 20 "$work/$target-fuzz.log"
      echo "hardening: the $target fuzzer failed; the input is in $fuzz/finds/ (keep it in tests/data/fuzz/$target/)"
      exit 1; }
  grep -E "stat::number_of_executed_units" "$work/$target-fuzz.log"
done
echo "hardening: all clean"
