#!/usr/bin/env bash
# Sets up, builds the benchmarks optimised and runs them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"
bash "$RACINE/scripts/setup.sh"

BUILD="$RACINE/build/bench"
configurer "$BUILD" -DCMAKE_BUILD_TYPE=Release -DORVALIN_TESTS=OFF -DORVALIN_BENCH=ON
cmake --build "$BUILD" -j "$JOBS"
for b in "$BUILD"/bench/bench_*; do
  [ -x "$b" ] && "$b" "$@"
done
