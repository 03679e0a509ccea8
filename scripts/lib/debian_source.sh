#!/usr/bin/env bash
# Fetches Debian source packages and unpacks each into a folder of its own:
#   scripts/lib/debian_source.sh DEST PACKAGE...   ->  DEST/PACKAGE/ (PACKAGE without any /suite)
# and beside it DEST/PACKAGE_VERSION.dsc, which says the version unpacked.
# From the archive the system already installs from (scripts/lib/debian_archive.sh),
# through apt with a source list and state of its own under DEST/apt: the
# system's apt configuration is left as it is, and no security pocket is
# asked (its copies of zlib and libpng are not always there).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
dest=$1
shift
read -r uri codename <<<"$(bash "$root/scripts/lib/debian_archive.sh")"
state="$dest/apt"
mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/parts"
echo "deb-src $uri $codename main" >"$state/sources.list"
apt_options=(-o Dir::Etc::SourceList="$state/sources.list" -o Dir::Etc::SourceParts="$state/parts"
  -o Dir::State::Lists="$state/lists" -o Dir::Cache="$state/cache" -o APT::Sandbox::User=root -qq)
apt-get "${apt_options[@]}" update || { echo "debian_source: cannot read the source index of $uri $codename" >&2; exit 1; }
for package in "$@"; do
  name=${package%%/*}
  download="$dest/.download-$name"
  rm -rf "$download" "$dest/$name" "$dest/${name}"_*.dsc
  mkdir -p "$download"
  (cd "$download" && apt-get "${apt_options[@]}" source --download-only "$name" >/dev/null) ||
    { echo "debian_source: apt-get source $name failed" >&2; exit 1; }
  # apt checked the files against the archive's signed index; dpkg-source need not.
  (cd "$download" && dpkg-source --no-check -x ./*.dsc src >/dev/null) ||
    { echo "debian_source: cannot unpack $name" >&2; exit 1; }
  mv "$download/src" "$dest/$name"
  # Kept before the download folder goes: callers list the versions from it.
  mv "$download"/*.dsc "$dest/"
  rm -rf "$download"
done
