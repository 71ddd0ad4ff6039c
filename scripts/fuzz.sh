#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-sanitize/ (shared with `scripts/test.sh --sanitize`) and runs each for SECONDS (default 25) from
# its corpus in tests/fuzz/corpus/NAME (copied: what a run finds stays out of the repository). A finding stops the run and fails it, its input saved
# as build-sanitize/crash-…; prints the executions of each target.
#
#   scripts/fuzz.sh [SECONDS] [NAME...]     names: ticket formula ini snapshot layout backup sheet; 0 builds only
#
# A long run of one target: see README ("Faults, sanitizers and fuzzing").
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-25}
shift || true
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(ticket formula ini snapshot layout backup sheet)
build=build-sanitize
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
scripts/setup.sh --packages
scripts/sanitize-build.sh "${targets[@]}"
[ "$seconds" = 0 ] && exit 0 # built only
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
for n in "${names[@]}"; do
  corpus=$(mktemp -d)
  cp -r "tests/fuzz/corpus/$n/." "$corpus/"
  log=$build/fuzz_$n.log
  if ! (cd "$build" && "bin/fuzz_$n" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=0 \
      "$corpus" >"fuzz_$n.log" 2>&1); then
    rm -rf "$corpus"
    tail -n 40 "$log"
    echo "fuzz_$n: FINDING (input saved in $build/)"
    exit 1
  fi
  rm -rf "$corpus"
  echo "fuzz_$n: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")"
done
