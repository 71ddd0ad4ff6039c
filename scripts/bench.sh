#!/usr/bin/env bash
# Builds and runs the benchmarks on both engines (a private PostgreSQL cluster is started and stopped).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8
scripts/with-pgcluster.sh sh -c 'for b in "$(scripts/builddir.sh)"/bin/bench_*; do "$b" "$@" || exit 1; done' bench "$@"
