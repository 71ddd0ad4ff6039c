#!/usr/bin/env bash
# Builds the .deb from a built tree and installs it into a scratch root: the commands start from there and
# find their database image and report projects. Usage: scripts/check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/qorvel_*.deb | head -1)
dpkg-deb --info "$deb" | grep -E "Package|Version|Depends"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/qorvel usr/bin/qorvel-cli usr/lib/qorvel/qorvel-cli-print usr/lib/qorvel/qverpMis.dat usr/lib/qorvel/ticket.rav \
         usr/lib/qorvel/rptBar.rav usr/share/applications/qorvel.desktop usr/share/icons/hicolor/scalable/apps/qorvel.svg \
         usr/bin/qorvel-station usr/lib/systemd/system/qorvel-station.service; do
  [ -e "$root/$f" ] || { echo "missing in the package: $f"; exit 1; }
done
"$root/usr/bin/qorvel-cli" --help >/dev/null
"$root/usr/bin/qorvel-station" --help >/dev/null
dpkg-deb -e "$deb" "$root/DEBIAN"
grep -q "adduser --system" "$root/DEBIAN/postinst" || { echo "the package makes no system user for the station"; exit 1; }
# The installed program provides a database in an empty data folder and lists a day from it.
home=$(mktemp -d)
HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config "$root/usr/bin/qorvel-cli" report scanlist \
  --staff nobody --date 2026-01-01 --csv "$home/x.csv" 2>"$home/err" && { echo "expected a refusal"; exit 1; }
grep -q "没有名叫" "$home/err" || { cat "$home/err"; exit 1; }
[ -s "$home/data/qorvel/qorvel/qvsc.db" ] || { echo "no database was provided"; exit 1; }
rm -rf "$home"
echo "package installs into a scratch root and starts: $deb"
