# Sourced by the Linux release scripts (release.sh, release_arm64.sh): what
# both archives do alike once the program and its files are in place.

# The licences of what the program carries inside: SDL2's (from the folder
# given) and those of the decoders and the C++ library, from Debian's packages.
copy_licences() { # SDL2_COPYRIGHT FOLDER
  cp "$1" "$2/licences/SDL2.txt"
  cp /usr/share/doc/libpng16-16/copyright "$2/licences/libpng.txt"
  cp /usr/share/doc/zlib1g/copyright "$2/licences/zlib.txt"
  cp /usr/share/doc/libvorbis0a/copyright "$2/licences/libvorbis.txt"
  cp /usr/share/doc/libogg0/copyright "$2/licences/libogg.txt"
  cp /usr/share/doc/libstdc++6/copyright "$2/licences/libstdc++.txt"
  cp /usr/share/common-licenses/GPL-3 "$2/licences/GPL-3.txt"
  chmod -R u=rwX,go=rX "$2"
}

# The same sources give the same archive: names sorted, owner and times fixed
# (the last commit's time), gzip without a name or time stamp.
pack_archive() { # ROOT STAGE ARCHIVE
  local stamp
  stamp=$(git -C "$1" log -1 --format=%ct 2>/dev/null || echo 0)
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$stamp" -C "$2" -cf - korvessa |
    gzip -9n >"$3.part"
  mv "$3.part" "$3"
}
