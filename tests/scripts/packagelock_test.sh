#!/usr/bin/env bash
# wait_for_package_lock waits, saying so once, while another process holds a package lock, and goes on
# at once, silently, when none does.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export QORVEL_PACKAGE_LOCKS="$dir/lock-frontend"
touch "$QORVEL_PACKAGE_LOCKS"
. scripts/packagelock.sh

start=$SECONDS
wait_for_package_lock 2>"$dir/free.txt"
[ ! -s "$dir/free.txt" ] || { echo "FAIL: spoke with the lock free: $(cat "$dir/free.txt")"; exit 1; }
[ $((SECONDS - start)) -le 1 ] || { echo "FAIL: waited with the lock free"; exit 1; }

# Another installation holds the lock (dpkg takes it with fcntl, as lockf does) for four seconds.
python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "w"); fcntl.lockf(f, fcntl.LOCK_EX); open(sys.argv[2], "w").close(); time.sleep(4)' \
  "$QORVEL_PACKAGE_LOCKS" "$dir/held" &
holder=$!
for _ in $(seq 50); do [ -e "$dir/held" ] && break; sleep 0.1; done
start=$SECONDS
wait_for_package_lock 2>"$dir/held.txt"
waited=$((SECONDS - start))
wait "$holder"
[ "$waited" -ge 2 ] || { echo "FAIL: went on after ${waited}s while the lock was held"; exit 1; }
grep -q "waiting for it to finish" "$dir/held.txt" || { echo "FAIL: did not say why it waits: $(cat "$dir/held.txt")"; exit 1; }
[ "$(grep -c 'waiting' "$dir/held.txt")" -eq 1 ] || { echo "FAIL: said it more than once"; exit 1; }
echo "PASS: packagelock"
