#!/usr/bin/env bash
# Sets up, builds and starts the program on the embedded database.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh qorvel qorvel-cli # the program alone: tests and benchmarks are built by scripts/test.sh
export LANG=${LANG:-C.UTF-8}
bin=$(scripts/builddir.sh)/bin
args=("$@")
if [ "${1:-}" = "--demo" ]; then
  # A small generated workshop with a month of work, in a folder of its own; made once, kept afterwards.
  demo=${QORVEL_DEMO_DIR:-$HOME/.local/share/qorvel/demo}
  [ -f "$demo/qvsc.db" ] || "$bin/qorvel-cli" demo "$demo"
  args=(--ini "$demo/Revudov.ini" "${@:2}")
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${QT_QPA_PLATFORM:-}" ]; then
  exec "$bin/qorvel" "${args[@]}"
fi

# No display: the program runs on a virtual X display served over VNC. The VNC server listens on this
# machine alone unless QORVEL_VNC_PASSWORD is set: then on every interface, behind that password.
port=${QORVEL_VNC_PORT:-5900}
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  echo "Port $port is taken (a second qorvel, or another VNC server): nothing started. Set QORVEL_VNC_PORT to a free port." >&2
  exit 1
fi
need=()
for p in xvfb x11vnc openbox; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  . scripts/packagelock.sh
  wait_for_package_lock
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${APT_WAIT[@]}" install -y -q --no-install-recommends "${need[@]}"
fi
n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!; vnc=""; wm=""
trap 'kill $vnc $wm $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
export DISPLAY=":$n"
openbox >/dev/null 2>&1 &
wm=$!
if [ -n "${QORVEL_VNC_PASSWORD:-}" ]; then
  x11vnc -display ":$n" -rfbport "$port" -passwd "$QORVEL_VNC_PASSWORD" -forever -shared -quiet -noipv6 >/dev/null 2>&1 &
  where="every interface of $(hostname), port $port, with the password in QORVEL_VNC_PASSWORD"
else
  x11vnc -display ":$n" -rfbport "$port" -localhost -nopw -forever -shared -quiet -noipv6 >/dev/null 2>&1 &
  where="localhost:$port on this machine only (from another one: ssh -L $port:localhost:$port $(hostname), then localhost:$port)"
fi
vnc=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
kill -0 "$vnc" 2>/dev/null || { echo "The VNC server could not start on port $port." >&2; exit 1; }
echo "No display here: the window is served over VNC at $where."
"$bin/qorvel" "${args[@]}"
