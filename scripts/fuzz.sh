#!/usr/bin/env bash
# Builds the contract session's fuzz target with clang and libFuzzer, then runs
# it for a bounded time over the corpus kept in the repository. Any crash, leak
# or sanitizer report fails the script. Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"

DUREE="${1:-60}"
BUILD="$RACINE/build/fuzz"
CORPUS="$RACINE/runtime/tests/fuzz/corpus"

CC=clang-14 CXX=clang++-14 configurer "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DORVALIN_FUZZ=ON -DORVALIN_TESTS=OFF -DORVALIN_SANITIZERS=OFF
cmake --build "$BUILD" -j "$JOBS" --target fuzz_session

# New inputs go to a scratch folder: the kept corpus changes only by hand.
NOUVEAUX="$(mktemp -d)"
trap 'rm -rf "$NOUVEAUX"' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$RACINE/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$NOUVEAUX"
"$BUILD/runtime/fuzz_session" -max_total_time="$DUREE" -max_len=8192 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 "$NOUVEAUX" "$CORPUS"
