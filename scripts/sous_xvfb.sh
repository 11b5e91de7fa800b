#!/bin/bash
# Runs a command under an Xvfb server of its own: sous_xvfb.sh WxHxD command...
# The server chooses a free display itself (-displayfd), so window tests that
# CTest starts together never race for one number, which `xvfb-run -a` does.
set -uo pipefail

ecran="$1"
shift
dossier=$(mktemp -d)
serveur=""
fin() {
  if [[ -n "$serveur" ]]; then
    kill "$serveur" 2>/dev/null
    wait "$serveur" 2>/dev/null
  fi
  rm -rf "$dossier"
}
trap fin EXIT

# The server reads every cookie of its file whatever the display it names; the
# clients' file names the display, known only once the server has chosen it.
cookie=$(mcookie)
touch "$dossier/Xauthority.serveur" "$dossier/Xauthority"
xauth -q -f "$dossier/Xauthority.serveur" add :0 . "$cookie"
mkfifo "$dossier/numero"
Xvfb -displayfd 3 -screen 0 "$ecran" -nolisten tcp -auth "$dossier/Xauthority.serveur" \
  3>"$dossier/numero" 2>"$dossier/journal" &
serveur=$!
# One line, the display number, once the server accepts connections; an empty
# read means it ended before that.
read -r numero <"$dossier/numero"
if [[ ! "$numero" =~ ^[0-9]+$ ]]; then
  echo "sous_xvfb : Xvfb n'a pas démarré" >&2
  cat "$dossier/journal" >&2
  exit 1
fi
export XAUTHORITY="$dossier/Xauthority"
xauth -q -f "$XAUTHORITY" add ":$numero" . "$cookie"
export DISPLAY=":$numero"
"$@"
exit $?
