# shellcheck shell=bash
# Sourced by the scripts that build libraries from Debian's source packages
# into a prefix kept on the machine outside the clone (windows_deps.sh,
# arm64_deps.sh). The prefix carries a stamp of what made it: the sources,
# the compiler, the calling script, this file and the toolchain file. A run
# that finds the stamp (and the prefix's key file) does nothing; any change
# makes the prefix again. The stamp is written last, so a build stopped
# midway leaves none. One builder at a time, through a lock beside the prefix.
# The caller sets root, prefix, toolchain, label ("windows deps") and the
# sources array (package/suite names), then calls:
#   open_kept_prefix COMPILER KEY_FILE  prints the prefix and exits when it is
#                                        complete, else empties it and sets
#                                        work (a scratch folder), log, path_map
#                                        and fetches the sources into work
#   fail WHAT                            the log's tail and one line; exit 1
#   close_kept_prefix                    writes the stamp, prints the prefix

stamp_of_prefix() { # COMPILER
  echo "sources: ${sources[*]}"
  echo "compiler: $("$1" --version | head -n 1)"
  echo "script: $(sha256sum <"$0" | cut -c1-16) toolchain: $(sha256sum <"$toolchain" | cut -c1-16)" \
    "shared: $(sha256sum <"$root/scripts/lib/kept_prefix.sh" | cut -c1-16)"
}

fail() {
  tail -n 40 "$log" >&2
  echo "$label: $1 failed (log: $log)" >&2
  exit 1
}

open_kept_prefix() { # COMPILER KEY_FILE
  wanted=$(stamp_of_prefix "$1")
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if [ "$(cat "$prefix/.korvessa-stamp" 2>/dev/null)" = "$wanted" ] && [ -f "$prefix/$2" ]; then
    echo "$prefix"
    exit 0
  fi
  echo "$label: building ${sources[*]%%/*} into $prefix (once; kept for later runs)" >&2
  rm -rf "$prefix"
  work=$(mktemp -d "${TMPDIR:-/tmp}/korvessa-deps.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work" # apt-get source downloads as _apt
  log="$prefix.log"
  : >"$log"
  # Source paths inside the libraries (SDL2's messages carry __FILE__) name no
  # temporary folder: the same sources give the same program on any machine.
  path_map="-ffile-prefix-map=$work=/usr/src"
  bash "$root/scripts/lib/debian_source.sh" "$work" "${sources[@]}" >>"$log" 2>&1 || fail "fetching the sources"
}

close_kept_prefix() {
  # Which versions went in, for the release's notes.
  mkdir -p "$prefix/licences"
  (cd "$work" && ls -1 ./*.dsc | sed 's|^\./||; s|\.dsc$||') >"$prefix/licences/versions.txt"
  echo "$wanted" >"$prefix/.korvessa-stamp"
  echo "$label: done" >&2
  echo "$prefix"
}
