#!/usr/bin/env bash
# Sets up, builds an optimised runtime and starts it in session mode on this
# terminal's standard input and output.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"
bash "$RACINE/scripts/setup.sh"

BUILD="$RACINE/build/release"
configurer "$BUILD" -DCMAKE_BUILD_TYPE=Release -DORVALIN_TESTS=OFF
cmake --build "$BUILD" -j "$JOBS" --target orvalin-runtime
exec "$BUILD/runtime/orvalin-runtime" "$@"
