#!/usr/bin/env bash
# Writes a Windows icon (.ico) holding one of the demo's own pictures:
#   scripts/lib/windows_icon.sh PICTURE.png OUTPUT.ico
# An icon file may carry PNG data as it is (Windows Vista and later read it),
# so the picture goes in unchanged: a 6-byte header, one 16-byte entry, the
# PNG. The picture must be at most 256x256.
set -eu
picture=$1
output=$2
le16() { printf "\\$(printf '%03o' $(($1 & 255)))\\$(printf '%03o' $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
# width and height from the PNG's header (big-endian, bytes 16..23)
read -r width height < <(od -An -tu1 -j16 -N8 "$picture" |
  awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
if [ "$width" -gt 256 ] || [ "$height" -gt 256 ] || [ "$width" -lt 1 ] || [ "$height" -lt 1 ]; then
  echo "windows icon: $picture: ${width}x${height}, an icon takes at most 256x256" >&2
  exit 1
fi
size=$(stat -c %s "$picture")
{
  le16 0; le16 1; le16 1                      # reserved, type 1 (icon), one image
  le16 $(((width & 255) | ((height & 255) << 8)))  # width, height (0 means 256)
  le16 0                                      # colours in palette, reserved
  le16 1; le16 32                             # planes, bits per pixel
  le32 "$size"; le32 22                       # bytes of the image, where it starts
  cat "$picture"
} >"$output.partial"
mv "$output.partial" "$output"
