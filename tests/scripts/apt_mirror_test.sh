#!/usr/bin/env bash
# The clean-install check's mirror lookup on fixture apt configurations: which entry it takes, the
# override, and its refusal when nothing names an archive for the release.
set -uo pipefail
lookup=$(cd "$(dirname "$0")/../.." && pwd)/scripts/apt-mirror.sh
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
fail=0
expect() { # NAME WANT GOT
  if [ "$2" != "$3" ]; then echo "FAIL $1: wanted '$2', got '$3'"; fail=1; else echo "ok   $1"; fi
}
case_dir() { rm -rf "$dir/apt"; mkdir -p "$dir/apt/sources.list.d"; echo "$dir/apt"; }

# deb822: the security and other suites' stanzas come first, comments and a disabled stanza are skipped.
a=$(case_dir)
cat > "$a/sources.list.d/debian.sources" <<'S'
Types: deb
URIs: http://security.example.invalid/debian-security
Suites: bookworm-security
Components: main

Types: deb
Enabled: no
URIs: http://disabled.example.invalid/debian
Suites: bookworm

Types: deb-src deb
# a comment line inside the stanza
URIs: http://mirror.example.invalid/debian
  http://second.example.invalid/debian
Suites: bookworm bookworm-updates
Components: main
S
expect "deb822 stanza of the release" "http://mirror.example.invalid/debian" "$("$lookup" bookworm "$a" 2>&1)"

# One-line format with options; a deb-src and another release's line first; sources.list before the folder.
a=$(case_dir)
cat > "$a/sources.list" <<'S'
# deb http://commented.example.invalid/debian bookworm main
deb-src http://src.example.invalid/debian bookworm main
deb http://old.example.invalid/debian bullseye main
deb [arch=amd64 signed-by=/usr/share/keyrings/k.gpg] http://lines.example.invalid/debian bookworm main
S
echo "deb http://later.example.invalid/debian bookworm main" > "$a/sources.list.d/other.list"
expect "one-line entry with options" "http://lines.example.invalid/debian" "$("$lookup" bookworm "$a" 2>&1)"

# The override wins over the configuration.
expect "override" "http://override.example.invalid/debian" \
  "$(QORVEL_DEBOOTSTRAP_MIRROR=http://override.example.invalid/debian "$lookup" bookworm "$a" 2>&1)"

# Nothing for the release: a refusal that names the override, exit status 1, nothing on stdout.
a=$(case_dir)
echo "deb http://old.example.invalid/debian bullseye main" > "$a/sources.list"
out=$("$lookup" bookworm "$a" 2>/dev/null); status=$?
err=$("$lookup" bookworm "$a" 2>&1 >/dev/null)
expect "refusal's status" "1" "$status"
expect "refusal prints no archive" "" "$out"
case "$err" in *QORVEL_DEBOOTSTRAP_MIRROR*) echo "ok   refusal names the override";; *) echo "FAIL refusal: '$err'"; fail=1;; esac
a=$(case_dir)
"$lookup" bookworm "$a" >/dev/null 2>&1; expect "empty configuration refused" "1" "$?"
exit $fail
