#!/usr/bin/env bash
# Prints what takes the space in a release folder, as a Markdown table: each
# part's bytes and its bytes gzipped on its own (gzip -9). The size figures
# in docs/releases.md and docs/windows.md come from this output, so they are
# the measured ones.
#   scripts/lib/size_table.sh FOLDER PROGRAM_NAME
set -eu
folder=$1
program=$2
sizes() { # files... -> "bytes | gzipped"
  local raw=0 packed=0 f
  for f in "$@"; do
    raw=$((raw + $(stat -c %s "$f")))
    packed=$((packed + $(gzip -9nc "$f" | wc -c)))
  done
  printf '%d | %d' "$raw" "$packed"
}
echo "| Part | Size | gzipped |"
echo "|---|---:|---:|"
echo "| \`korvessa.ogg\`, the music | $(sizes "$folder/korvessa.ogg") |"
echo "| \`$program\`, the program | $(sizes "$folder/$program") |"
echo "| the ten pictures | $(sizes "$folder"/*.png) |"
echo "| \`README.txt\` and \`licences/\` | $(sizes "$folder/README.txt" "$folder"/licences/*) |"
