#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite on both engines: the embedded SQLite file and a private,
# throwaway PostgreSQL cluster started for this run and stopped after it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
scripts/with-pgcluster.sh sh -c 'echo "Engines: sqlite, postgres (private cluster on port $QORVEL_PG_PORT, socket $QORVEL_PG_HOST)" &&
  ctest --test-dir "$(scripts/builddir.sh)" --output-on-failure'
echo "Engines that ran: sqlite, postgres"
