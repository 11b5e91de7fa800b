#!/usr/bin/env bash
# Sets up, builds optimised and starts the desktop program, which starts the
# runtime beside it. Needs a graphical session (DISPLAY or WAYLAND_DISPLAY).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"
bash "$RACINE/scripts/setup.sh"

# The interface's build output is compiled into the desktop program.
(cd "$RACINE/ui" && npm ci --no-audit --no-fund && npm run build) >&2

BUILD="$RACINE/build/release"
configurer "$BUILD" -DCMAKE_BUILD_TYPE=Release -DORVALIN_TESTS=OFF
cmake --build "$BUILD" -j "$JOBS" --target orvalin-runtime Orvalin
exec "$BUILD/desktop/Orvalin" "$@"
