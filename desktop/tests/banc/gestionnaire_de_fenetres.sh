#!/usr/bin/env bash
# The undecorated `Orvalin` window under a real window manager (openbox, run
# it under an Xvfb server): a drag of its title bar moves it, a drag of its
# bottom-right corner resizes it and a double click on the bar maximises it.
#   gestionnaire_de_fenetres.sh <Orvalin> <openbox>
set -euo pipefail
PROGRAMME="$1"
GESTIONNAIRE="$2"
# Each wait ends on its event; this bound only tells a hang.
DELAI=120
MAISON="$(mktemp -d)"
PID=""
PID_GESTIONNAIRE=""
finir() {
  if [ -n "$PID" ]; then
    # The program's runtime, its child, writes into the scratch home until it
    # is gone too: both are ended, and waited for, before the home is removed.
    local enfants
    enfants="$(pgrep -P "$PID" 2>/dev/null || true)"
    # shellcheck disable=SC2086
    kill -KILL "$PID" $enfants 2>/dev/null || true
    wait "$PID" 2>/dev/null || true
    for enfant in $enfants; do jusqu_a 10 bash -c "! kill -0 $enfant 2>/dev/null" || true; done
  fi
  if [ -n "$PID_GESTIONNAIRE" ]; then kill "$PID_GESTIONNAIRE" 2>/dev/null || true; wait "$PID_GESTIONNAIRE" 2>/dev/null || true; fi
  rm -rf "$MAISON"
}
trap finir EXIT
echec() {
  echo "gestionnaire_de_fenetres : $1" >&2
  tail -n 20 "$MAISON/orvalin.log" >&2 2>/dev/null || true
  exit 1
}
jusqu_a() {
  local limite=$((SECONDS + $1)); shift
  until "$@"; do
    ((SECONDS > limite)) && return 1
    sleep 0.2
  done
}
mkdir -p "$MAISON/config" "$MAISON/donnees" "$MAISON/cache"
export HOME="$MAISON" XDG_CONFIG_HOME="$MAISON/config" XDG_DATA_HOME="$MAISON/donnees" XDG_CACHE_HOME="$MAISON/cache"
export http_proxy="http://127.0.0.1:9" https_proxy="http://127.0.0.1:9" HTTPS_PROXY="http://127.0.0.1:9"
export ALL_PROXY="http://127.0.0.1:9" no_proxy="127.0.0.1" NO_PROXY="127.0.0.1" NO_AT_BRIDGE=1
export ORVALIN_BASE_AUTH="http://127.0.0.1:9" ORVALIN_BASE_HUB="http://127.0.0.1:9"

"$GESTIONNAIRE" --sm-disable >"$MAISON/openbox.log" 2>&1 &
PID_GESTIONNAIRE=$!
gere() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
jusqu_a "$DELAI" gere || echec "le gestionnaire de fenêtres n'a pas démarré"

"$PROGRAMME" >"$MAISON/sortie.log" 2>"$MAISON/orvalin.log" &
PID=$!
FENETRE=""
trouvee() { FENETRE="$(xdotool search --onlyvisible --name '^Orvalin$' 2>/dev/null | head -n 1)"; [ -n "$FENETRE" ]; }
jusqu_a "$DELAI" trouvee || echec "la fenêtre « Orvalin » n'est pas apparue"
# geometrie: X Y L H of the window, as the window manager placed it.
geometrie() {
  eval "$(xdotool getwindowgeometry --shell "$FENETRE")"
  echo "$X $Y $WIDTH $HEIGHT"
}
# The page is drawn (its title bar answers) once the window holds its first size.
jusqu_a "$DELAI" bash -c "[ \"\$(xdotool getwindowgeometry --shell $FENETRE | grep WIDTH)\" = WIDTH=1100 ]" ||
  echec "la fenêtre n'a pas sa taille de 1100 px"
# The page is mounted once its start commands reach the runtime.
demarree() { grep -q "commande reçue : list_conversations" "$MAISON/orvalin.log"; }
jusqu_a "$DELAI" demarree || echec "la page n'a pas envoyé ses commandes de départ"
read -r X Y L H < <(geometrie)

# A drag: the button pressed at (x, y), then the hand keeps going, a step of
# (dx, dy) further each time, until `suivie` says the window followed (the page
# hands the press to the window manager through the shell, which takes its
# time on a busy machine); then released.
tirer() {
  local x=$1 y=$2 dx=$3 dy=$4 suivie=$5 pas=0
  xdotool mousemove --sync "$x" "$y" mousedown 1
  un_pas() {
    "$suivie" && return 0
    pas=$((pas + 1))
    ((pas <= 60)) && xdotool mousemove --sync $((x + pas * dx)) $((y + pas * dy))
    return 1
  }
  jusqu_a 20 un_pas
  local suivi=$?
  xdotool mouseup 1
  return $suivi
}

# The bar, dragged from its empty middle-left part, moves the window.
deplacee() { read -r x y _ _ < <(geometrie); [ "$x" -ne "$X" ] || [ "$y" -ne "$Y" ]; }
tirer $((X + 300)) $((Y + 15)) 5 5 deplacee || echec "la barre ne déplace pas la fenêtre : $(geometrie)"
read -r X Y L H < <(geometrie)

# The bottom-right corner, dragged outwards, makes the window larger both ways.
agrandie() { read -r _ _ l h < <(geometrie); [ "$l" -gt "$L" ] && [ "$h" -gt "$H" ]; }
tirer $((X + L - 3)) $((Y + H - 3)) 5 4 agrandie ||
  echec "le coin ne redimensionne pas la fenêtre : $L x $H avant, $(geometrie) après"
read -r X Y L2 H2 < <(geometrie)
echo "gestionnaire_de_fenetres : coin tiré, $L x $H devenu $L2 x $H2"
L=$L2; H=$H2

# A double click on the bar maximises. On a busy machine a double click can
# be lost whole (once nothing was maximised 20 s later, with the same build
# green before and after): one that changed nothing is given again, three
# times at most, each waited for.
maximisee() { xprop -id "$FENETRE" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
for _ in 1 2 3; do
  xdotool mousemove --sync $((X + 300)) $((Y + 15)) click --repeat 2 --delay 80 1
  jusqu_a 10 maximisee && break
done
maximisee || echec "le double clic n'agrandit pas : $(xprop -id "$FENETRE" _NET_WM_STATE)"
echo "gestionnaire_de_fenetres : barre déplacée, coin tiré, double clic agrandi"
