#!/usr/bin/env bash
# Installs what is missing, builds korvessa (Release) with its pictures and
# music, and plays the demo from its asset folder. Arguments go to korvessa
# (e.g. --window).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target korvessa assets
cd "$root/build/assets"
exec ../korvessa "$@"
