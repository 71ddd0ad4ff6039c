#!/usr/bin/env bash
# A private, throwaway PostgreSQL cluster for the tests.
#   scripts/pgcluster.sh start DIR   prints the environment the tests read (QORVEL_PG_HOST, QORVEL_PG_PORT)
#   scripts/pgcluster.sh stop DIR
# A primary and a hot standby that follows it (streaming replication through a replication slot):
#   scripts/pgcluster.sh start-pair DIR [sync|async]   the primary on QORVEL_PG_PORT (default 55437), the
#                        standby on QORVEL_PG_PORT2 (default the next port); prints the environment
#                        (QORVEL_PG_HOST, QORVEL_PG_PORT, QORVEL_PG_PORT2). sync: a commit waits until the
#                        standby has it on disk; async (the default): it does not.
#   scripts/pgcluster.sh promote DIR    the standby becomes the primary (the old primary is stopped first
#                        when it still runs: two primaries would each take writes)
#   scripts/pgcluster.sh rebuild DIR    a new standby of the current primary where the old primary was, or
#                        in place of the standby (stopped first), its data thrown away and copied anew by
#                        pg_basebackup, following the primary through a slot
#   scripts/pgcluster.sh stop DIR       stops both
# DIR/primary and DIR/standby hold the node (a or b) each role has now; DIR/a/port and DIR/b/port their ports.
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

# The settings both members of a pair start with (a standby copies them from the primary). Throwaway
# clusters flush nothing to disk (QORVEL_PG_FSYNC=on for measurements): a killed server's writes stay in
# the machine's memory all the same, and a new standby starts in a fraction of a second. A standby asks
# for the log again after 0.2 s rather than 5 when its primary does not answer yet.
pair_conf() {
  cat <<CONF
wal_level = replica
max_wal_senders = 10
max_replication_slots = 10
hot_standby = on
hot_standby_feedback = on
wal_keep_size = 64MB
max_locks_per_transaction = 512
listen_addresses = '127.0.0.1'
fsync = ${QORVEL_PG_FSYNC:-off}
wal_retrieve_retry_interval = 200ms
CONF
}

node_port() { cat "$dir/$1/port"; }
other_node() { if [ "$1" = a ]; then echo b; else echo a; fi; }
node_running() { [ -f "$dir/$1/data/postmaster.pid" ] && run_pg "$bin/pg_ctl" -D "$dir/$1/data" status >/dev/null 2>&1; }
start_node() {
  run_pg "$bin/pg_ctl" -D "$dir/$1/data" -l "$dir/$1/server.log" -w -t 60 \
    -o "-k $dir/socket -p $(node_port "$1")" start >/dev/null
}

# A standby of the current primary in node $1 (empty), through a replication slot named after it.
make_standby() {
  local node=$1 primary
  primary=$(cat "$dir/primary")
  # The old copy is moved aside and deleted behind the new one's making (deleting takes seconds).
  if [ -d "$dir/$node/data" ]; then
    run_pg mv "$dir/$node/data" "$dir/$node/old.$$"
    (run_pg rm -rf "$dir/$node/old.$$" >/dev/null 2>&1 &)
  fi
  run_pg "$bin/psql" -X -q -h "$dir/socket" -p "$(node_port "$primary")" -U "$(cat "$dir/superuser")" -d postgres \
    -c "SELECT pg_drop_replication_slot(slot_name) FROM pg_replication_slots WHERE slot_name = 'standby_$node'" >/dev/null
  run_pg "$bin/pg_basebackup" -h "$dir/socket" -p "$(node_port "$primary")" -U "$(cat "$dir/superuser")" \
    -D "$dir/$node/data" -X stream -C -S "standby_$node" -R -c fast $([ "${QORVEL_PG_FSYNC:-off}" = on ] || echo --no-sync) \
    >"$dir/$node/basebackup.log" 2>&1
  # The standby names itself to the primary (a synchronous primary waits for any standby).
  echo "primary_conninfo = 'host=$dir/socket port=$(node_port "$primary") user=$(cat "$dir/superuser") application_name=standby_$node'" |
    run_pg tee -a "$dir/$node/data/postgresql.auto.conf" >/dev/null
  start_node "$node"
  echo "$node" >"$dir/standby"
  # Ready once the primary sees it streaming.
  local i
  for i in $(seq 1 300); do
    [ "$(run_pg "$bin/psql" -X -At -h "$dir/socket" -p "$(node_port "$primary")" -U "$(cat "$dir/superuser")" -d postgres \
      -c "SELECT count(*) FROM pg_stat_replication WHERE application_name = 'standby_$node' AND state = 'streaming'")" = 1 ] && return 0
    sleep 0.1
  done
  echo "the standby in $dir/$node does not stream from the primary" >&2
  return 1
}

case $cmd in
start-pair)
  mode=${3:-async}
  if [ "$mode" != sync ] && [ "$mode" != async ]; then
    echo "usage: $0 start-pair DIR [sync|async]" >&2
    exit 2
  fi
  port=${QORVEL_PG_PORT:-55437}
  port2=${QORVEL_PG_PORT2:-$((port + 1))}
  if [ "$port" = "$port2" ]; then
    echo "the primary and the standby need two ports (QORVEL_PG_PORT, QORVEL_PG_PORT2)" >&2
    exit 2
  fi
  mkdir -p "$dir/a" "$dir/b"
  if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir" "$dir/a" "$dir/b"; fi
  su=postgres
  [ "$(id -u)" -eq 0 ] || su=$me
  echo "$su" >"$dir/superuser"
  echo "$port" >"$dir/a/port"
  echo "$port2" >"$dir/b/port"
  echo "$mode" >"$dir/mode"
  run_pg "$bin/initdb" -D "$dir/a/data" -U "$su" --auth-local=peer --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  run_pg mkdir -p "$dir/socket"
  run_pg tee "$dir/a/data/pg_hba.conf" >/dev/null <<HBA
local all $su peer
local all $me peer
local all all scram-sha-256
host all all 127.0.0.1/32 scram-sha-256
local replication $su peer
HBA
  pair_conf | run_pg tee -a "$dir/a/data/postgresql.conf" >/dev/null
  echo a >"$dir/primary"
  start_node a
  if [ "$me" != "$su" ]; then
    run_pg "$bin/psql" -h "$dir/socket" -p "$port" -U "$su" -d postgres -qc "CREATE ROLE \"$me\" SUPERUSER LOGIN" >/dev/null
  fi
  make_standby b
  # Synchronous once the standby streams (until then a commit would wait for it); both keep the setting, so
  # that the standby, once promoted, waits for its own new standby in turn.
  if [ "$mode" = sync ]; then
    for node in a b; do
      echo "synchronous_standby_names = '*'" | run_pg tee -a "$dir/$node/data/postgresql.conf" >/dev/null
      run_pg "$bin/pg_ctl" -D "$dir/$node/data" reload >/dev/null
    done
  fi
  echo "export QORVEL_PG_HOST=$dir/socket QORVEL_PG_PORT=$port QORVEL_PG_PORT2=$port2"
  ;;
promote)
  old=$(cat "$dir/primary")
  new=$(cat "$dir/standby")
  if node_running "$old"; then
    run_pg "$bin/pg_ctl" -D "$dir/$old/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  run_pg "$bin/pg_ctl" -D "$dir/$new/data" -w -t 60 promote >/dev/null
  echo "$new" >"$dir/primary"
  echo "$old" >"$dir/standby"
  echo "primary: port $(node_port "$new")"
  ;;
rebuild)
  node=$(cat "$dir/standby")
  # A standby that still runs (after a restore on the primary) is stopped and made anew.
  if node_running "$node"; then
    run_pg "$bin/pg_ctl" -D "$dir/$node/data" -m fast -w stop >/dev/null
  fi
  make_standby "$node"
  echo "standby: port $(node_port "$node")"
  ;;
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
  for data in "$dir/data" "$dir/a/data" "$dir/b/data"; do
    if [ -d "$data" ]; then run_pg "$bin/pg_ctl" -D "$data" -m immediate stop >/dev/null 2>&1 || true; fi
  done
  ;;
*)
  echo "usage: $0 start|start-pair|promote|rebuild|stop DIR" >&2
  exit 2
  ;;
esac
