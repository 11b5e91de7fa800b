#!/usr/bin/env bash
# Smoke test of the real `Orvalin` program under a display (run it under
# an Xvfb server and dbus-run-session), used as a person would: its window appears
# at its configured size, the sign-in form is filled in on the keyboard
# against the loopback stand-ins of the outside services, the chat page shows
# with a painted window, and the program stays up for 30 s without a
# sanitizer report. Its close button then ends it, and the runtime with it.
# Nothing leaves 127.0.0.1: the updater's requests go through a local proxy
# that does not exist.
#   fumee_orvalin.sh <Orvalin> <faux-services>
set -euo pipefail
PROGRAMME="$1"
FAUX_SERVICES="$2"
ICI="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Debian's own Python: the one that has GDK's and AT-SPI's bindings.
PYTHON=/usr/bin/python3
CAPTURES="${ORVALIN_CAPTURES:-.}"
# Each wait below ends on its event; these bounds only tell a hang.
DELAI=120
MAISON="$(mktemp -d)"
JOURNAL="$MAISON/orvalin.log"
PID=""
PID_SERVICES=""
PID_TROUSSEAU=""
finir() {
  if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then kill -KILL "$PID" 2>/dev/null || true; fi
  exec 3>&- 2>/dev/null || true
  if [ -n "$PID_SERVICES" ]; then wait "$PID_SERVICES" 2>/dev/null || true; fi
  if [ -n "$PID_TROUSSEAU" ]; then kill "$PID_TROUSSEAU" 2>/dev/null || true; wait "$PID_TROUSSEAU" 2>/dev/null || true; fi
  [ -f "$JOURNAL" ] && cp "$JOURNAL" "$CAPTURES/fumee_orvalin.log" 2>/dev/null || true
  rm -rf "$MAISON"
}
trap finir EXIT
mkdir -p "$MAISON/config" "$MAISON/donnees" "$MAISON/cache" "$CAPTURES"
rm -f "$CAPTURES"/fumee_orvalin*.png

export HOME="$MAISON" XDG_CONFIG_HOME="$MAISON/config" XDG_DATA_HOME="$MAISON/donnees" XDG_CACHE_HOME="$MAISON/cache"
unset APPDATA LOCALAPPDATA
export http_proxy="http://127.0.0.1:9" https_proxy="http://127.0.0.1:9" HTTPS_PROXY="http://127.0.0.1:9"
export ALL_PROXY="http://127.0.0.1:9" no_proxy="127.0.0.1" NO_PROXY="127.0.0.1"
# Screen readers' bus on: the script finds the page's elements through it.
export NO_AT_BRIDGE=0 GTK_A11Y=atspi

echec() {
  echo "fumee_orvalin : $1" >&2
  "$PYTHON" "$ICI/capture_ecran.py" "$CAPTURES/fumee_orvalin_echec.png" >/dev/null 2>&1 || true
  tail -n 40 "$JOURNAL" >&2 2>/dev/null || true
  exit 1
}
# fini <pid>: a process: gone, or left as a zombie no one reaped.
fini() { [ ! -r "/proc/$1/stat" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -c1)" = Z ]; }
# jusqu_a <seconds> <command...>: until the command holds, the program dies, or the time runs out.
jusqu_a() {
  local limite=$((SECONDS + $1)); shift
  until "$@"; do
    ((SECONDS > limite)) && return 1
    if [ -n "$PID" ] && fini "$PID"; then return 1; fi
    sleep 0.2
  done
}
# element <role regex> <name regex> [presser]: the page's element, once it shows.
element() { "$PYTHON" "$ICI/accessibles.py" "$DELAI" "$@"; }
# fin_du_programme <seconds>: true when the program ends within the time (its
# status in CODE), false when it still runs. Either event ends the wait.
CODE=""
fin_du_programme() {
  sleep "$1" &
  local minuteur=$! parti="" statut=0
  wait -n -p parti "$PID" "$minuteur" || statut=$?
  if [ "$parti" = "$PID" ]; then
    kill "$minuteur" 2>/dev/null || true
    wait "$minuteur" 2>/dev/null || true
    CODE=$statut PID=""
    return 0
  fi
  return 1
}
sanitiseur() { grep -qE "runtime error:|ERROR: (Address|Leak|Thread|Memory)Sanitizer|SUMMARY: [A-Za-z]+Sanitizer" "$JOURNAL"; }

# A keyring of the session's own, unlocked, with its default collection: the
# runtime keeps the session there as on a desktop. Without it the service is
# started on demand with no collection, and creating one opens a prompt no
# one can answer under xvfb; sign-in then waits until the prompt gives up.
printf 'cle-du-trousseau-d-essai' | gnome-keyring-daemon --unlock --components=secrets --foreground \
  >"$MAISON/trousseau.log" 2>&1 3>&- &
PID_TROUSSEAU=$!
secrets_sur_le_bus() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}
jusqu_a "$DELAI" secrets_sur_le_bus || echec "le trousseau de la session n'a pas démarré"

# The stand-ins announce their addresses and accounts on their first line and
# run until their input closes (descriptor 3, closed when the script ends;
# the programs started below do not inherit it).
mkfifo "$MAISON/ordres"
"$FAUX_SERVICES" <"$MAISON/ordres" >"$MAISON/services.json" 2>"$MAISON/services.log" &
PID_SERVICES=$!
exec 3>"$MAISON/ordres"
annoncees() { grep -q '}' "$MAISON/services.json" 2>/dev/null; }
jusqu_a "$DELAI" annoncees || echec "les services factices ne se sont pas annoncés"
mapfile -t ANNONCE < <("$PYTHON" -c '
import json, sys
a = json.loads(open(sys.argv[1]).readline())
compte = next(c for c in a["comptes"] if not c["code"])
print(a["auth"], a["hub"], compte["email"], compte["mot_de_passe"], sep="\n")' "$MAISON/services.json")
export ORVALIN_BASE_AUTH="${ANNONCE[0]}" ORVALIN_BASE_HUB="${ANNONCE[1]}"
export ORVALIN_URL_CGU="http://127.0.0.1:9/cgu" ORVALIN_HOTE_GOOGLE="accounts.google.test"
EMAIL="${ANNONCE[2]}"
MOT_DE_PASSE="${ANNONCE[3]}"

"$PROGRAMME" >"$MAISON/sortie.log" 2>"$JOURNAL" 3>&- &
PID=$!

fenetre() { xwininfo -root -tree 2>/dev/null | grep -E '"Orvalin": .* 1100x720\+' >/dev/null; }
jusqu_a "$DELAI" fenetre || echec "la fenêtre « Orvalin » de 1100 × 720 n'est pas apparue"

# Sign in on the keyboard once the form shows (the interface's language
# follows the system's, French or English). A field's accessible name is its
# label followed by what it holds.
EMAIL_CHAMP=('entry' '(Email).*')
MOT_DE_PASSE_CHAMP=('password text|entry' '(Mot de passe|Password).*')
element "${EMAIL_CHAMP[@]}" >/dev/null || echec "le formulaire de connexion n'est pas apparu"
FENETRE_X="$(xdotool search --onlyvisible --name '^Orvalin$' | head -n 1)"
[ -n "$FENETRE_X" ] || echec "fenêtre introuvable par xdotool"
# No window manager under xvfb: the window takes the keyboard itself.
xdotool windowfocus --sync "$FENETRE_X"
# saisir <role> <name> <text>: a click in the field, its content replaced by the text.
saisir() {
  local position
  position="$(element "$1" "$2")" || echec "champ « $2 » absent du formulaire de connexion"
  # shellcheck disable=SC2086
  xdotool mousemove --sync $position click 1
  xdotool key --clearmodifiers ctrl+a BackSpace
  xdotool type --delay 20 "$3"
}
# What a field holds; a password field shows one bullet a character.
contenu() { element "$1" "$2" texte; }
rempli() {
  local LC_ALL=C.UTF-8 puces
  puces="$(contenu "${MOT_DE_PASSE_CHAMP[@]}")"
  [ "$(contenu "${EMAIL_CHAMP[@]}")" = "$EMAIL" ] && [ "${#puces}" -eq "${#MOT_DE_PASSE}" ]
}
# Keys typed while the start's travel overlay still covers the form are lost:
# the form is filled again until both fields hold what was typed. On a loaded
# machine typed keys reach the page late: each try waits for them to land
# before typing again, or a new try would clear keys still on their way.
for essai in 1 2 3 4 5; do
  saisir "${EMAIL_CHAMP[@]}" "$EMAIL"
  saisir "${MOT_DE_PASSE_CHAMP[@]}" "$MOT_DE_PASSE"
  if jusqu_a 20 rempli; then break; fi
  echo "fumee_orvalin : saisie $essai incomplète, reprise" >&2
done
rempli || echec "le formulaire de connexion ne prend pas la saisie"
xdotool key Return
connexion_recue() { grep -q "commande reçue : login " "$JOURNAL"; }
jusqu_a "$DELAI" connexion_recue || echec "le formulaire de connexion n'a pas atteint le runtime"

# Signed in: the chat page's input shows.
element entry '(Votre message|Your message).*' >/dev/null || echec "la page du chat n'est pas apparue après la connexion"
! grep -q "session impossible à enregistrer" "$JOURNAL" || echec "la session n'a pas été enregistrée"
capturer() {  # <name>: the screen as a PNG beside the other captures; fails when blank
  "$PYTHON" "$ICI/capture_ecran.py" "$CAPTURES/$1.png" || echec "capture « $1 » vide ou illisible"
}
capturer fumee_orvalin_connecte

# The window must live on: the sanitizer build used to die 10 to 15 s in.
# The 30 s are the behaviour under test: the wait ends early only if it dies.
if fin_du_programme 30; then echec "le programme s'est arrêté pendant les 30 s de veille"; fi
fenetre || echec "la fenêtre a disparu pendant les 30 s de veille"
! sanitiseur || echec "rapport d'un assainisseur pendant la veille"
capturer fumee_orvalin_30s

RUNTIMES=""
for t in /proc/"$PID"/task/*/children; do RUNTIMES="$RUNTIMES $(cat "$t" 2>/dev/null || true)"; done
RUNTIMES="$(echo $RUNTIMES)"
[ -n "$RUNTIMES" ] || echec "aucun runtime sous le programme"

# Closed as a person closes it: the title bar's button.
element "push button" 'Fermer|Close' presser >/dev/null || echec "bouton de fermeture introuvable"
fin_du_programme "$DELAI" || echec "le programme ne s'est pas arrêté après sa fermeture"
! sanitiseur || echec "rapport d'un assainisseur"
[ "$CODE" -eq 0 ] || echec "le programme a fini en erreur ($CODE)"
# The runtime sees its input close and ends on its own.
for r in $RUNTIMES; do
  jusqu_a "$DELAI" fini "$r" || echec "le runtime $r survit au programme"
done
echo "fumee_orvalin : connecté, page du chat affichée, 30 s sans incident, fermé proprement"
