#!/usr/bin/env bash
# The set-up script's first check, on machines it must not install anything on:
# node hidden from PATH (Debian offering its Node.js 18, or a recent enough
# one), and a node too old. apt-get and sudo are stand-ins that record their
# arguments and fail, so nothing is ever installed.
set -euo pipefail
SETUP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/setup.sh"
TRAVAIL="$(mktemp -d)"
trap 'rm -rf "$TRAVAIL"' EXIT
echecs=0
echec() { echo "ÉCHEC ($cas) : $*" >&2; echecs=$((echecs + 1)); }

# The PATH of each case holds the stand-ins and links to the few programs
# set-up runs, and no node, npm or npx.
BASE="$TRAVAIL/base"
mkdir -p "$BASE"
for programme in bash sh id awk grep cat timeout; do
  ln -s "$(command -v "$programme")" "$BASE/$programme"
done

# lancer <version de node sur le PATH, ou vide> <candidat apt de nodejs>, for $cas
numero=0
lancer() {
  local node="$1" candidat="$2"
  numero=$((numero + 1))
  local bin="$TRAVAIL/cas$numero"
  mkdir -p "$bin"
  printf '#!/bin/sh\necho "apt-get $*" >>"%s/appels"\n' "$bin" >"$bin/apt-get"
  printf '#!/bin/sh\necho "sudo $*" >>"%s/appels"\n"$@"\n' "$bin" >"$bin/sudo"
  printf '#!/bin/sh\ncase "$3" in nodejs|npm) exit 1 ;; esac\nprintf "install ok installed"\n' >"$bin/dpkg-query"
  printf '#!/bin/sh\nprintf "nodejs:\\n  Installed: (none)\\n  Candidate: %s\\n"\n' "$candidat" >"$bin/apt-cache"
  if [ -n "$node" ]; then
    printf '#!/bin/sh\necho %s\n' "$node" >"$bin/node"
    printf '#!/bin/sh\necho 9.2.0\n' >"$bin/npm"
  fi
  chmod +x "$bin"/*
  touch "$bin/appels"
  set +e
  PATH="$bin:$BASE" timeout 60 bash "$SETUP" >"$bin/sortie" 2>"$bin/erreurs"
  code=$?
  set -e
  appels="$(cat "$bin/appels")"
  erreurs="$(cat "$bin/erreurs")"
}

# The sentence names the version needed and why, on one line, and nothing ran.
arret_attendu() {
  [ "$code" -eq 1 ] || echec "code $code, attendu 1"
  [ -z "$appels" ] || echec "apt-get ou sudo appelé : $appels"
  [ "$(wc -l <<<"$erreurs")" -eq 1 ] || echec "plus d'une ligne : $erreurs"
  for attendu in "Node.js 20.19" "22.12" "npm" "Vite 7" "$@"; do
    [[ "$erreurs" == *"$attendu"* ]] || echec "« $attendu » absent de : $erreurs"
  done
}

cas="sans node, Debian propose 18"
lancer "" "18.20.4+dfsg-1~deb12u3"
arret_attendu "absent" "18.20.4"

cas="node 18 installé"
lancer "v18.19.0" "18.20.4+dfsg-1~deb12u3"
arret_attendu "v18.19.0" "trop ancien"

cas="node 22.11 installé"
lancer "v22.11.0" "18.20.4+dfsg-1~deb12u3"
arret_attendu "v22.11.0"

# Debian offering a recent enough Node.js: set-up installs Debian's.
cas="sans node, Debian propose 20.19"
lancer "" "20.19.2+dfsg-1"
[ "$code" -eq 0 ] || echec "code $code : $erreurs"
[[ "$appels" == *"install"*" nodejs npm"* ]] || echec "nodejs et npm non demandés : $appels"

if ((echecs)); then exit 1; fi
echo "setup : les quatre cas de Node.js sont conformes"
