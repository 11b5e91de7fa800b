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

# First paint of the built interface in chromium, served by the end-to-end rig.
if [ -x /usr/bin/chromium ]; then
  (
    cd "$RACINE/ui"
    [ -d node_modules ] || npm ci --no-audit --no-fund >/dev/null
    npm run build >/dev/null
    ORVALIN_BANC="$BUILD/desktop/orvalin-banc" ORVALIN_RUNTIME="$BUILD/runtime/orvalin-runtime" \
      node scripts/premier-affichage.mjs
  )
else
  echo "premier affichage de l'interface : ignoré, /usr/bin/chromium est absent" >&2
fi
