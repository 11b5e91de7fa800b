#!/usr/bin/env bash
# Smoke test of the real `Orvalin` program under a display (run it under
# xvfb-run): its window appears at its configured size, the compiled-in
# interface loads and runs its start sequence through the bridge against the
# real runtime, and the runtime ends with the program. Nothing leaves
# 127.0.0.1: the runtime's services point at a closed local port, and the
# updater's requests go through a local proxy that does not exist.
#   fumee_orvalin.sh <Orvalin>
set -euo pipefail
PROGRAMME="$1"
MAISON="$(mktemp -d)"
JOURNAL="$MAISON/orvalin.log"
PID=""
finir() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then kill -KILL "$PID" 2>/dev/null || true; fi
  [ -f "$JOURNAL" ] && cp "$JOURNAL" "${ORVALIN_CAPTURES:-.}/fumee_orvalin.log" 2>/dev/null || true
  rm -rf "$MAISON"
}
trap finir EXIT
mkdir -p "$MAISON/config" "$MAISON/donnees" "$MAISON/cache" "${ORVALIN_CAPTURES:-.}"

export HOME="$MAISON" XDG_CONFIG_HOME="$MAISON/config" XDG_DATA_HOME="$MAISON/donnees" XDG_CACHE_HOME="$MAISON/cache"
unset APPDATA LOCALAPPDATA
export ORVALIN_BASE_AUTH="http://127.0.0.1:9/api/v1/auth" ORVALIN_BASE_HUB="http://127.0.0.1:9"
export ORVALIN_URL_CGU="http://127.0.0.1:9/cgu" ORVALIN_HOTE_GOOGLE="accounts.google.test"
export http_proxy="http://127.0.0.1:9" https_proxy="http://127.0.0.1:9" HTTPS_PROXY="http://127.0.0.1:9"
export ALL_PROXY="http://127.0.0.1:9" no_proxy="" NO_PROXY=""

"$PROGRAMME" >"$MAISON/sortie.log" 2>"$JOURNAL" &
PID=$!

attendre() {  # <seconds> <command...>
  local limite=$((SECONDS + $1)); shift
  until "$@"; do
    if ((SECONDS > limite)) || ! kill -0 "$PID" 2>/dev/null; then return 1; fi
    sleep 0.2
  done
}
echec() {
  echo "fumee_orvalin : $1" >&2
  tail -n 30 "$JOURNAL" >&2 || true
  exit 1
}

fenetre() { xwininfo -root -tree 2>/dev/null | grep -E '"Orvalin": .* 1100x720\+' >/dev/null; }
attendre 60 fenetre || echec "la fenêtre « Orvalin » de 1100 × 720 n'est pas apparue"
# The page's start sequence reached the runtime through the bridge.
demarree() { grep -q "commande reçue : list_conversations" "$JOURNAL"; }
attendre 60 demarree || echec "l'interface n'a pas envoyé ses commandes de départ au runtime"

RUNTIMES=""
for t in /proc/"$PID"/task/*/children; do RUNTIMES="$RUNTIMES $(cat "$t" 2>/dev/null || true)"; done
RUNTIMES="$(echo $RUNTIMES)"
[ -n "$RUNTIMES" ] || echec "aucun runtime sous le programme"

kill -TERM "$PID"
wait "$PID" 2>/dev/null || true
PID=""
# The runtime sees its input close and ends on its own.
for r in $RUNTIMES; do
  limite=$((SECONDS + 15))
  while kill -0 "$r" 2>/dev/null; do
    ((SECONDS > limite)) && echec "le runtime $r survit au programme"
    sleep 0.2
  done
done
echo "fumee_orvalin : fenêtre, interface et runtime en ordre"
