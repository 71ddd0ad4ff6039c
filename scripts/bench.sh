#!/usr/bin/env bash
# Builds and runs the benchmarks on both engines (a private PostgreSQL cluster is started and stopped).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
pgdir=$(mktemp -d /tmp/qorvel-pg.XXXXXX)
chmod 755 "$pgdir"
trap 'scripts/pgcluster.sh stop "$pgdir"; rm -rf "$pgdir"' EXIT
eval "$(QORVEL_PG_PORT=${QORVEL_PG_PORT:-$((50000 + RANDOM % 10000))} scripts/pgcluster.sh start "$pgdir")"
for b in build/bin/bench_*; do "$b" "$@"; done
