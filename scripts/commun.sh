# Sourced by the build scripts: the project root and the compiler cache.
RACINE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Fresh clones in other folders hit the same cache entries.
export CCACHE_BASEDIR="$RACINE"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
JOBS="$(nproc)"

# configure <build folder> <cmake options...>
configurer() {
  local dossier="$1"; shift
  cmake -S "$RACINE" -B "$dossier" -G Ninja "$@" >/dev/null
}
