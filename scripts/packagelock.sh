# Sourced by the scripts that install packages. Another package installation (apt, dpkg, an unattended
# upgrade) holds the package system's locks while it runs; apt-get would fail at once. wait_for_package_lock
# waits until they are free, saying so once; APT_WAIT holds the option that makes apt-get itself wait
# too, should another installation start between the two.
APT_WAIT=(-o DPkg::Lock::Timeout=1800)

# The locks apt and dpkg take (QORVEL_PACKAGE_LOCKS, one path a line, stands in for them in the test).
package_locks() {
  if [ -n "${QORVEL_PACKAGE_LOCKS:-}" ]; then
    printf '%s\n' "$QORVEL_PACKAGE_LOCKS"
  else
    printf '%s\n' /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock
  fi
}

package_lock_held() {
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo lslocks -n -o PATH 2>/dev/null | grep -qxF -f <(package_locks)
}

wait_for_package_lock() {
  local said=""
  while package_lock_held; do
    if [ -z "$said" ]; then
      echo "Another package installation is running (it holds the package lock): waiting for it to finish..." >&2
      said=1
    fi
    sleep 2
  done
  [ -z "$said" ] || echo "The package lock is free: going on." >&2
}
