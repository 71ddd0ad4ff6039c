#!/usr/bin/env bash
# Configures build-sanitize/ (clang, AddressSanitizer, UndefinedBehaviorSanitizer, and libFuzzer's
# coverage, so that the test suites under the sanitizers and the fuzz targets share one build of the core)
# and builds the targets named. Used by `scripts/test.sh --sanitize` and `scripts/fuzz.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-sanitize
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DQORVEL_TESTS=ON -DQORVEL_FUZZ=ON -DQORVEL_BENCHMARKS=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" "${targets[@]}"
