#!/usr/bin/env bash
# Prints the package archive this machine's apt takes a release from: QORVEL_DEBOOTSTRAP_MIRROR when set,
# else the first `deb` line (sources.list, then sources.list.d/*.list) or deb822 stanza
# (sources.list.d/*.sources) whose suite is the release. Exits 1 with a sentence when neither gives one.
#   scripts/apt-mirror.sh [RELEASE] [APT_DIR]    (defaults: the running release, /etc/apt)
set -euo pipefail
release=${1:-}
aptdir=${2:-/etc/apt}
if [ -z "$release" ]; then
  release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
fi
if [ -n "${QORVEL_DEBOOTSTRAP_MIRROR:-}" ]; then
  echo "$QORVEL_DEBOOTSTRAP_MIRROR"
  exit 0
fi
[ -n "$release" ] || { echo "apt-mirror: the running release is unknown (no VERSION_CODENAME in /etc/os-release); name it" >&2; exit 1; }

# One-line format: deb [options] URI SUITE COMPONENTS...
from_lines() {
  awk -v rel="$release" '
    { sub(/#.*/, "") }
    $1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
      uri = $i; suite = $(i + 1)
      if (suite == rel && uri != "" && uri !~ /^cdrom:/) { print uri; exit }
    }' "$1"
}
# deb822 format: stanzas separated by blank lines, Types/URIs/Suites fields (a field may be folded).
from_stanzas() {
  awk -v rel="$release" '
    function check() {
      if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " rel " ") && uris != "" && enabled != "no") {
        split(uris, u, " "); print u[1]; found = 1; exit
      }
      types = uris = suites = enabled = ""; field = ""
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { check(); next }
    /^[ \t]/ { v = $0; gsub(/^[ \t]+|[ \t]+$/, "", v)
               if (field == "types") types = types " " v; else if (field == "uris") uris = uris " " v
               else if (field == "suites") suites = suites " " v; next }
    {
      name = tolower(substr($0, 1, index($0, ":") - 1)); v = substr($0, index($0, ":") + 1)
      gsub(/^[ \t]+|[ \t]+$/, "", v); field = name
      if (name == "types") types = v; else if (name == "uris") uris = v
      else if (name == "suites") suites = v; else if (name == "enabled") enabled = tolower(v)
    }
    END { if (!found) check() }' "$1"
}

files=()
[ -f "$aptdir/sources.list" ] && files+=("$aptdir/sources.list")
for f in "$aptdir"/sources.list.d/*.list "$aptdir"/sources.list.d/*.sources; do
  [ -f "$f" ] && files+=("$f")
done
for f in "${files[@]}"; do
  case "$f" in
    *.sources) uri=$(from_stanzas "$f") ;;
    *) uri=$(from_lines "$f") ;;
  esac
  if [ -n "$uri" ]; then echo "$uri"; exit 0; fi
done
echo "apt-mirror: no package archive for '$release' in $aptdir (sources.list, sources.list.d/); set QORVEL_DEBOOTSTRAP_MIRROR to the archive to use" >&2
exit 1
