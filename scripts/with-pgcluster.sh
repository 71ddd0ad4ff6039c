#!/usr/bin/env bash
# Runs a command beside a private, throwaway PostgreSQL cluster, started in a temporary folder for it and
# stopped after it; the command finds it through QORVEL_PG_HOST and QORVEL_PG_PORT.
set -euo pipefail
cd "$(dirname "$0")/.."
pgdir=$(mktemp -d /tmp/qorvel-pg.XXXXXX)
chmod 755 "$pgdir"
trap 'scripts/pgcluster.sh stop "$pgdir"; rm -rf "$pgdir"' EXIT
eval "$(QORVEL_PG_PORT=${QORVEL_PG_PORT:-$((50000 + RANDOM % 10000))} scripts/pgcluster.sh start "$pgdir")"
export QORVEL_PG_HOST QORVEL_PG_PORT
"$@"
