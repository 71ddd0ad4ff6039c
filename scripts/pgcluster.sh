#!/usr/bin/env bash
# A private, throwaway PostgreSQL cluster for the tests.
#   scripts/pgcluster.sh start DIR   prints the environment the tests read (QORVEL_PG_HOST, QORVEL_PG_PORT)
#   scripts/pgcluster.sh stop DIR
# The cluster runs as the `postgres` OS user (PostgreSQL refuses root); its socket lives in DIR/socket. The
# OS account that runs the tests gets a superuser role of its name (peer authentication over the socket);
# other roles log in with passwords over the socket and over TCP on 127.0.0.1.
set -euo pipefail
cmd=$1 dir=$2
bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
me=$(id -un)
port=${QORVEL_PG_PORT:-55432}

run_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case $cmd in
start)
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
  su=postgres
  [ "$(id -u)" -eq 0 ] || su=$me
  run_pg "$bin/initdb" -D "$dir/data" -U "$su" --auth-local=peer --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  run_pg mkdir -p "$dir/socket"
  cat >"$dir/data/pg_hba.conf" <<HBA
local all $su peer
local all $me peer
local all all scram-sha-256
host all all 127.0.0.1/32 scram-sha-256
HBA
  # A dump locks every table of its database at once, in a lock table the whole server shares: the
  # default (64 per connection) ran out when the program's own dumps met the suite's other databases.
  run_pg "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
    -o "-k $dir/socket -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c max_locks_per_transaction=512" start >/dev/null
  if [ "$me" != "$su" ]; then
    run_pg "$bin/psql" -h "$dir/socket" -p "$port" -U "$su" -d postgres -qc "CREATE ROLE \"$me\" SUPERUSER LOGIN" >/dev/null
  fi
  echo "export QORVEL_PG_HOST=$dir/socket QORVEL_PG_PORT=$port"
  ;;
stop)
  [ -d "$dir/data" ] && run_pg "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
