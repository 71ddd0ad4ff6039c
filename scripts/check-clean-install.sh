#!/usr/bin/env bash
# The package as a user meets it: a clean Debian 12 root (debootstrap, minbase: nothing of ours, no Qt),
# `apt-get install ./qorvel_*.deb` pulling every dependency from the package archive, then qorvel-cli and
# qorvel (offscreen) started there by an ordinary account. Needs root and the package archive; takes a few
# minutes, so it is run by hand before a release rather than by CI.
#   scripts/check-clean-install.sh [BUILD_DIR] [ROOT_DIR]   (ROOT_DIR: a root made earlier, reused)
# The archive is the one this machine's apt uses for the release (scripts/apt-mirror.sh), or
# QORVEL_DEBOOTSTRAP_MIRROR.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-$(scripts/builddir.sh)}" && pwd)
root=${2:-}
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot)"; exit 1; }
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/qorvel_*.deb | head -1)
if [ -z "$root" ]; then
  mirror=$(scripts/apt-mirror.sh bookworm) || exit 1
  root=$(mktemp -d /tmp/qorvel-root.XXXXXX)
  chmod 755 "$root" # the root's / must be open to its ordinary accounts
  made=$root
  debootstrap --variant=minbase bookworm "$root" "$mirror" >/dev/null
fi
cleanup() {
  umount -l "$root/proc" 2>/dev/null || true
  [ -n "${made:-}" ] && rm -rf "$made"
  return 0
}
trap cleanup EXIT
mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/qorvel.deb"
chroot "$root" apt-get update -q >/dev/null
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q /tmp/qorvel.deb >/dev/null
chroot "$root" sh -c 'id clerk >/dev/null 2>&1 || useradd -m clerk'
# An ordinary account: its own configuration and data folders, the demo workshop, a report from it.
chroot "$root" su clerk -c 'set -e; cd; qorvel-cli --version;
  qorvel-cli demo demo --last-day 2026-12-12 >/dev/null;
  qorvel-cli --ini demo/Revudov.ini report day --date 2026-12-12 --csv day.csv; test -s day.csv;
  qorvel-cli --ini demo/Revudov.ini print tickets --from 1 --to 2 --pdf t.pdf; test -s t.pdf'
# The program starts and waits at its login dialog (ended after five seconds); nothing missing is reported.
set +e
chroot "$root" su clerk -c 'cd; LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen timeout 5 qorvel --ini demo/Revudov.ini' >"$root/tmp/gui.log" 2>&1
status=$?
set -e
[ "$status" -eq 124 ] || { cat "$root/tmp/gui.log"; echo "qorvel ended by itself ($status)"; exit 1; }
if grep -Ei "cannot|could not|not found|error" "$root/tmp/gui.log"; then exit 1; fi
# The station: its system user made by the package, and the clerk's station serving his demo over HTTPS.
chroot "$root" id qorvel-station >/dev/null || { echo "the package made no qorvel-station user"; exit 1; }
chroot "$root" su clerk -c 'cd; qorvel-cli --ini demo/Revudov.ini station dept 车缝 --record yes >/dev/null
  timeout 5 qorvel-station --ini demo/Revudov.ini --listen 127.0.0.1:0 --redirect off >station.log 2>&1
  test $? -eq 124 && grep -q "看板链接" station.log' || { cat "$root/home/clerk/station.log"; echo "qorvel-station did not start"; exit 1; }
echo "clean Debian 12 root: the package and its dependencies installed, qorvel-cli, qorvel and qorvel-station started: $deb"
