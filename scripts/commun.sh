# Sourced by the build scripts: the project root and the compiler cache.
RACINE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Fresh clones in other folders hit the same cache entries.
export CCACHE_BASEDIR="$RACINE"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# One compile job a core, but no more than one per 3 GiB of memory: a batch of
# test files compiled as one unit under the sanitizers takes about 2 GiB.
COEURS="$(nproc)"
JOBS="$COEURS"
MEMOIRE_GIO="$(awk '/^MemTotal:/ { print int($2 / 1048576) }' /proc/meminfo)"
if ((MEMOIRE_GIO / 3 < JOBS)); then JOBS=$((MEMOIRE_GIO / 3 > 0 ? MEMOIRE_GIO / 3 : 1)); fi

# configure <build folder> <cmake options...>
configurer() {
  local dossier="$1"; shift
  cmake -S "$RACINE" -B "$dossier" -G Ninja "$@" >/dev/null
}
