#!/usr/bin/env bash
# Installs what is missing (Debian 12), then configures and builds into build/ (build-ci/ under CI), the
# targets named on the command line or everything. Quick when everything is there already.
# `scripts/setup.sh --packages` installs what is missing and stops there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-tools-dev
          libqt6sql6-sqlite libqt6sql6-psql libpq-dev libsqlite3-dev libgl-dev libsodium-dev libzint-dev libxlsxwriter-dev libzip-dev zlib1g-dev
          libcpp-httplib-dev libssl-dev chromium chromium-driver python3-selenium
          qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n libqt6svg6 fonts-noto-cjk fonts-droid-fallback zbar-tools libzbar-dev poppler-utils libbenchmark-dev python3-openpyxl
          postgresql sqlite3 dpkg-dev strace clang libclang-rt-dev)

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
  . scripts/packagelock.sh
  wait_for_package_lock
  $sudo apt-get "${APT_WAIT[@]}" update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${APT_WAIT[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = "--packages" ] && exit 0

# CI builds with warnings as errors in a folder of its own, so that switching between the two never
# rebuilds everything. The folder keeps the generator it was made with (a plain `cmake -S . -B build`
# makes Makefiles).
build=$(scripts/builddir.sh)
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DQORVEL_WERROR=$werror -DQORVEL_TESTS=ON -DQORVEL_BENCHMARKS=ON >/dev/null
# Only the targets asked for (scripts/run.sh: the program), else everything.
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" "${targets[@]}"
