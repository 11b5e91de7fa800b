#!/usr/bin/env bash
# Smoke test of the real `Orvalin` program under a display (run it under
# xvfb-run), used as a person would: its window appears at its configured
# size, the compiled-in interface starts the runtime through the bridge, the
# sign-in form is filled in on the keyboard against the loopback stand-ins of
# the outside services, the chat page shows, and the program stays up for 30 s
# with a painted window. The runtime then ends with the program. Nothing
# leaves 127.0.0.1: the updater's requests go through a local proxy that does
# not exist.
#   fumee_orvalin.sh <Orvalin> <faux-services>
set -euo pipefail
PROGRAMME="$1"
FAUX_SERVICES="$2"
ICI="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Debian's own Python: the one that has GDK's bindings.
PYTHON=/usr/bin/python3
CAPTURES="${ORVALIN_CAPTURES:-.}"
MAISON="$(mktemp -d)"
JOURNAL="$MAISON/orvalin.log"
PID=""
PID_SERVICES=""
finir() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then kill -KILL "$PID" 2>/dev/null || true; fi
  exec 3>&- 2>/dev/null || true
  if [ -n "$PID_SERVICES" ]; then wait "$PID_SERVICES" 2>/dev/null || true; fi
  [ -f "$JOURNAL" ] && cp "$JOURNAL" "$CAPTURES/fumee_orvalin.log" 2>/dev/null || true
  rm -rf "$MAISON"
}
trap finir EXIT
mkdir -p "$MAISON/config" "$MAISON/donnees" "$MAISON/cache" "$CAPTURES"

export HOME="$MAISON" XDG_CONFIG_HOME="$MAISON/config" XDG_DATA_HOME="$MAISON/donnees" XDG_CACHE_HOME="$MAISON/cache"
unset APPDATA LOCALAPPDATA
export http_proxy="http://127.0.0.1:9" https_proxy="http://127.0.0.1:9" HTTPS_PROXY="http://127.0.0.1:9"
export ALL_PROXY="http://127.0.0.1:9" no_proxy="127.0.0.1" NO_PROXY="127.0.0.1"

# attendre <seconds> <command...>: until the command holds, the program dies, or time runs out.
attendre() {
  local limite=$((SECONDS + $1)); shift
  until "$@"; do
    if ((SECONDS > limite)); then return 1; fi
    if [ -n "$PID" ] && ! kill -0 "$PID" 2>/dev/null; then return 1; fi
    sleep 0.2
  done
}
echec() {
  echo "fumee_orvalin : $1" >&2
  tail -n 40 "$JOURNAL" >&2 2>/dev/null || true
  exit 1
}
vivant() { [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; }
combien() { grep -c -- "$1" "$JOURNAL" 2>/dev/null || true; }

# The stand-ins announce their addresses and accounts on their first line and
# run until their input closes (descriptor 3, closed when the script ends).
mkfifo "$MAISON/ordres"
"$FAUX_SERVICES" <"$MAISON/ordres" >"$MAISON/services.json" 2>"$MAISON/services.log" &
PID_SERVICES=$!
exec 3>"$MAISON/ordres"
annoncees() { [ -s "$MAISON/services.json" ] && grep -q '}' "$MAISON/services.json"; }
attendre 60 annoncees || echec "les services factices ne se sont pas annoncés"
mapfile -t ANNONCE < <("$PYTHON" -c '
import json, sys
a = json.loads(open(sys.argv[1]).readline())
print(a["auth"], a["hub"], a["comptes"][0]["email"], a["comptes"][0]["mot_de_passe"], sep="\n")' "$MAISON/services.json")
export ORVALIN_BASE_AUTH="${ANNONCE[0]}" ORVALIN_BASE_HUB="${ANNONCE[1]}"
export ORVALIN_URL_CGU="http://127.0.0.1:9/cgu" ORVALIN_HOTE_GOOGLE="accounts.google.test"
EMAIL="${ANNONCE[2]}"
MOT_DE_PASSE="${ANNONCE[3]}"

"$PROGRAMME" >"$MAISON/sortie.log" 2>"$JOURNAL" &
PID=$!

fenetre() { xwininfo -root -tree 2>/dev/null | grep -E '"Orvalin": .* 1100x720\+' >/dev/null; }
attendre 90 fenetre || echec "la fenêtre « Orvalin » de 1100 × 720 n'est pas apparue"
# The page's start reads reached the runtime; its account answer brings the form.
demarree() { grep -q "commande reçue : list_conversations" "$JOURNAL"; }
attendre 90 demarree || echec "l'interface n'a pas envoyé ses commandes de départ au runtime"

# Sign in on the keyboard: the address field has the focus when the form
# mounts. Keys sent before it mounts are lost, so the form is filled again
# until the runtime receives the sign-in.
FENETRE_X="$(xdotool search --name '^Orvalin$' | head -n 1)"
[ -n "$FENETRE_X" ] || echec "fenêtre introuvable par xdotool"
connexion_recue() { [ "$(combien 'commande reçue : login ')" -ge 1 ]; }
for essai in 1 2 3 4 5; do
  vivant || echec "le programme s'est arrêté avant la connexion"
  xdotool windowfocus --sync "$FENETRE_X" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 15 "$EMAIL"
  xdotool key Tab
  xdotool type --delay 15 "$MOT_DE_PASSE"
  xdotool key Return
  if attendre 15 connexion_recue; then break; fi
done
connexion_recue || echec "le formulaire de connexion n'a pas atteint le runtime"
# Signed in: the chat page asks for the conversations again once it shows.
page_du_chat() { [ "$(combien 'commande reçue : list_conversations')" -ge 2 ]; }
attendre 90 page_du_chat || echec "la page du chat n'est pas apparue après la connexion"

capturer() {  # <name>: the screen as a PNG beside the other captures, blank or not
  "$PYTHON" "$ICI/capture_ecran.py" "$CAPTURES/$1.png" || echec "capture « $1 » vide ou illisible"
}
capturer fumee_orvalin_connecte

# The window must live on: the sanitizer build used to die 10 to 15 s in.
# This hold is the behaviour under test, not a wait for an event.
fin=$((SECONDS + 30))
while ((SECONDS < fin)); do
  vivant || echec "le programme s'est arrêté pendant les 30 s de veille"
  sleep 1
done
fenetre || echec "la fenêtre a disparu pendant les 30 s de veille"
capturer fumee_orvalin_30s

RUNTIMES=""
for t in /proc/"$PID"/task/*/children; do RUNTIMES="$RUNTIMES $(cat "$t" 2>/dev/null || true)"; done
RUNTIMES="$(echo $RUNTIMES)"
[ -n "$RUNTIMES" ] || echec "aucun runtime sous le programme"

kill -TERM "$PID"
code=0
wait "$PID" 2>/dev/null || code=$?
PID=""
# A sanitizer report ends the program with an error of its own.
grep -qE "runtime error:|ERROR: AddressSanitizer" "$JOURNAL" && echec "rapport d'un assainisseur"
# The runtime sees its input close and ends on its own.
for r in $RUNTIMES; do
  limite=$((SECONDS + 15))
  while kill -0 "$r" 2>/dev/null; do
    ((SECONDS > limite)) && echec "le runtime $r survit au programme"
    sleep 0.2
  done
done
echo "fumee_orvalin : connecté, page du chat affichée, 30 s sans incident (arrêt : $code)"
