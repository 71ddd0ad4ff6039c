#!/usr/bin/env bash
# Installs what is missing (Debian 12), then configures and builds into build/.
# Quick when everything is there already.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-tools-dev
          libqt6sql6-sqlite libqt6sql6-psql libpq-dev libsqlite3-dev libgl-dev libsodium-dev libzint-dev libxlsxwriter-dev
          qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n fonts-noto-cjk fonts-droid-fallback zbar-tools libzbar-dev poppler-utils libbenchmark-dev python3-openpyxl
          postgresql sqlite3 dpkg-dev strace)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
cmake -S . -B build -G Ninja -DQORVEL_WERROR=$werror >/dev/null
cmake --build build
