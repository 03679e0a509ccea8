#!/usr/bin/env bash
# Makes the Windows release, build-release/korvessa-windows-x86_64.zip, one
# folder korvessa/ inside: korvessa.exe, korvessa.com (its console
# launcher), the ten pictures, korvessa.ogg, README.txt (Windows line ends)
# and licences/.
# The program is cross-built in build-release/windows (scripts/windows_build.sh)
# and both programs must import only DLLs every Windows 10 has (scripts/lib/windows_imports.sh):
# the script fails on any other. The same sources give the same zip: no time
# stamp in the program, names sorted, every file's time the last commit's.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build-release"
archive="$out/korvessa-windows-x86_64.zip"
bash "$root/scripts/setup.sh" zip >&2
bash "$root/scripts/windows_build.sh" "$out/windows" >/dev/null
program="$out/windows/korvessa.exe"
bash "$root/scripts/lib/windows_imports.sh" "$program"
bash "$root/scripts/lib/windows_imports.sh" "$out/windows/korvessa.com"
prefix=$(bash "$root/scripts/lib/windows_deps.sh" | tail -n 1)
assets="$root/build/assets"

stage="$out/windows-stage"
folder="$stage/korvessa"
rm -rf "$stage"
mkdir -p "$folder/licences"
stamp=$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800)
# strip writes the time into the PE header unless SOURCE_DATE_EPOCH names one.
SOURCE_DATE_EPOCH=$stamp x86_64-w64-mingw32-strip --strip-all -o "$folder/korvessa.exe" "$program"
SOURCE_DATE_EPOCH=$stamp x86_64-w64-mingw32-strip --strip-all -o "$folder/korvessa.com" "$out/windows/korvessa.com"
for file in 01.png 02.png 03.png 04.png 05.png 06.png 07.png aa.png velmo.png fendra.png korvessa.ogg; do
  cp "$assets/$file" "$folder/$file"
done
# README.txt: the options part is the program's own --help (the Linux build's
# text is the same program's), with Windows line ends.
[ -x "$root/build/korvessa" ] || cmake --build "$root/build" -j"$(nproc)" --target korvessa >/dev/null
help=$("$root/build/korvessa" --help | sed 's/^/    /')
HELP="$help" awk '$0 == "@HELP@" { print ENVIRON["HELP"]; next } { print }' "$root/packaging/windows/readme.txt" |
  sed 's/$/\r/' >"$folder/README.txt"
for package in libsdl2 zlib libpng1.6 libogg libvorbis; do
  sed 's/$/\r/' "$prefix/licences/$package.txt" >"$folder/licences/$package.txt"
done
sed 's/$/\r/' "$prefix/licences/versions.txt" >"$folder/licences/versions.txt"
sed 's/$/\r/' /usr/share/doc/gcc-mingw-w64-base/copyright >"$folder/licences/gcc-runtime.txt"
sed 's/$/\r/' /usr/share/common-licenses/GPL-3 >"$folder/licences/GPL-3.txt"
sed 's/$/\r/' /usr/share/doc/mingw-w64-x86-64-dev/copyright >"$folder/licences/mingw-w64-runtime.txt"
chmod -R u=rwX,go=rX "$folder"

find "$stage" -exec touch -h -d "@$stamp" {} +
rm -f "$archive.part"
(cd "$stage" && find korvessa | LC_ALL=C sort | TZ=UTC zip -q -X -9 -@ "$archive.part")
mv "$archive.part" "$archive"
echo "release: $archive ($(stat -c %s "$archive") bytes)"
