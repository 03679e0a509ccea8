#!/usr/bin/env bash
# Prints the address of the Debian archive this system installs from, and its
# release name: "URI CODENAME". Read from apt's own list of index targets
# (its configuration: no downloaded package lists needed), so the scripts that
# fetch from Debian use the same archive as apt does.
set -eu
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
uri=$(apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
  awk -v release="$codename" '$2 == release && $3 == "main" { print $1; exit }')
if [ -z "$uri" ]; then
  echo "korvessa: no Debian $codename archive among the system's apt sources" >&2
  exit 1
fi
echo "$uri $codename"
