#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite on both engines: the embedded SQLite file and a private,
# throwaway PostgreSQL cluster started for this run and stopped after it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8

pgdir=$(mktemp -d /tmp/qorvel-pg.XXXXXX)
chmod 755 "$pgdir"
trap 'scripts/pgcluster.sh stop "$pgdir"; rm -rf "$pgdir"' EXIT
eval "$(QORVEL_PG_PORT=${QORVEL_PG_PORT:-$((50000 + RANDOM % 10000))} scripts/pgcluster.sh start "$pgdir")"
echo "Engines: sqlite, postgres (private cluster on port $QORVEL_PG_PORT, socket $QORVEL_PG_HOST)"
ctest --test-dir build --output-on-failure
echo "Engines that ran: sqlite, postgres"
