#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks (Release, in build-bench/),
# runs every one of them on the off-screen display and writes the results:
# build-bench/bench-results/*.json (Google Benchmark's own output) and
# build-bench/bench-results/results.md (the table docs/benchmarks.md shows).
# The whole-demo run draws all 7741 frames with Mesa's software renderer, so
# the script takes a while (about 15 minutes on two cores).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# oggdec gives the start-up floor; python3 writes the table.
bash "$root/scripts/setup.sh" libbenchmark-dev vorbis-tools python3
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target assets frame_bench run_bench glow_bench particle_field_bench

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
out="$build/bench-results"
mkdir -p "$out"
# The machine and its load, for the table's first line: the machine may be shared.
{
  echo "cpu: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)"
  echo "nproc: $(nproc)"
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "load_before: $(cut -d' ' -f1-3 /proc/loadavg)"
} > "$out/machine.txt"
run() {
  local name=$1
  shift
  echo "bench: $name $*"
  "$build/$name" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@"
}
# Each scene's frame, its OpenGL floor and its CPU part side by side, two
# seconds each so the 0.1-0.2 s frames give enough iterations.
run frame_bench --benchmark_min_time=2
run run_bench
run glow_bench
run particle_field_bench
echo "load_after: $(cut -d' ' -f1-3 /proc/loadavg)" >> "$out/machine.txt"
python3 "$root/scripts/lib/bench_table.py" "$out" > "$out/results.md"
echo "bench: table in $out/results.md"
cat "$out/results.md"
