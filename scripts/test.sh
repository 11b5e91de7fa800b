#!/usr/bin/env bash
# Sets up, builds once with AddressSanitizer and UBSan, and runs every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"
bash "$RACINE/scripts/setup.sh"

# The web interface first: the shell compiles ui/dist in when it exists. Its
# packages are installed again only when the lock file changed since the last
# install in this tree.
JOURNAL_UI="$RACINE/build/ui.log"
mkdir -p "$RACINE/build"
installer_l_interface() {
  cmp -s package-lock.json node_modules/.orvalin-lock && return 0
  npm ci --no-audit --no-fund && cp package-lock.json node_modules/.orvalin-lock
}
if ! (cd "$RACINE/ui" && export NO_COLOR=1 && installer_l_interface && npm run build && npm test) >"$JOURNAL_UI" 2>&1; then
  tail -n 60 "$JOURNAL_UI" >&2
  echo "interface : échec (journal complet : $JOURNAL_UI)" >&2
  exit 1
fi
grep -E "^ +(Test Files|Tests) " "$JOURNAL_UI" || true

BUILD="$RACINE/build/test"
configurer "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" \
  -DORVALIN_SANITIZERS=ON -DORVALIN_TESTS=ON
cmake --build "$BUILD" -j "$JOBS"

# The sanitizers' options are the tests' own properties (cmake/Orvalin.cmake);
# the fuzz script sets its own.
# The contract session under libFuzzer for a bounded time: any crash fails.
JOURNAL_FUZZ="$BUILD/fuzz.log"
if ! bash "$RACINE/scripts/fuzz.sh" "${ORVALIN_DUREE_FUZZ:-60}" >"$JOURNAL_FUZZ" 2>&1; then
  tail -n 60 "$JOURNAL_FUZZ" >&2
  echo "fuzz: échec (journal complet : $JOURNAL_FUZZ)" >&2
  exit 1
fi
grep -E "^(Done|stat::number_of_executed_units)" "$JOURNAL_FUZZ" || true

cd "$BUILD"
ctest --output-on-failure -j "$COEURS"
