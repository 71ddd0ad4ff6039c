#!/usr/bin/env bash
# Sets up, builds and starts the program on the embedded database.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh qorvel qorvel-cli # the program alone: tests and benchmarks are built by scripts/test.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  port=${QORVEL_VNC_PORT:-5900}
  export QT_QPA_PLATFORM="vnc:size=1280x800:port=$port"
  echo "No display here: the window is served over VNC. Connect a VNC viewer to $(hostname):$port (localhost:$port on this machine)."
fi
export LANG=${LANG:-C.UTF-8}
if [ "${1:-}" = "--demo" ]; then
  # A small generated workshop with a month of work, in a folder of its own; made once, kept afterwards.
  shift
  demo=${QORVEL_DEMO_DIR:-$HOME/.local/share/qorvel/demo}
  [ -f "$demo/qvsc.db" ] || $(scripts/builddir.sh)/bin/qorvel-cli demo "$demo"
  exec $(scripts/builddir.sh)/bin/qorvel --ini "$demo/Revudov.ini" "$@"
fi
exec $(scripts/builddir.sh)/bin/qorvel "$@"
