#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine: only the packages
# that are missing, so a machine already set up costs one dpkg query.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Node.js and npm first: the build runs npm (the shipped fonts and Mermaid) and
# the interface is built with Vite 7, whose range is ^20.19.0 || >=22.12.0.
# Debian 12's own Node.js (18) is too old: then set-up stops at once, rather
# than the build failing deep down.
NODE_REQUIS="Node.js 20.19 ou plus récent (22.12 ou plus dans la série 22) et npm sont requis, car l'interface est construite avec Vite 7 et la construction installe les polices livrées avec npm"
node_convient() {
  local v="${1#v}" majeur mineur
  v="${v#*:}"                      # an epoch in a Debian version
  v="${v%%[-+~]*}"                 # the Debian revision and suffixes
  IFS=. read -r majeur mineur _ <<<"$v"
  [[ "$majeur" =~ ^[0-9]+$ && "${mineur:-0}" =~ ^[0-9]+$ ]] || return 1
  ((majeur == 20 && mineur >= 19 || majeur == 22 && mineur >= 12 || majeur > 22))
}
version_debian_de_node() {
  apt-cache policy nodejs 2>/dev/null | awk '/Candidate:/ { print $2 }'
}
NODE_A_INSTALLER=()
if command -v node >/dev/null && command -v npm >/dev/null; then
  version="$(node --version)"
  if ! node_convient "$version"; then
    echo "setup : $NODE_REQUIS, or node $version est trop ancien : installez-en un plus récent (nodejs.org ou NodeSource), puis relancez ce script." >&2
    exit 1
  fi
else
  candidat="$(version_debian_de_node)"
  if [ -z "$candidat" ] || [ "$candidat" = "(none)" ]; then
    $SUDO apt-get update -qq
    candidat="$(version_debian_de_node)"
  fi
  if [ -z "$candidat" ] || [ "$candidat" = "(none)" ] || ! node_convient "$candidat"; then
    echo "setup : $NODE_REQUIS, or node ou npm est absent et le Node.js de Debian (${candidat:-aucun}) ne convient pas : installez-en un plus récent (nodejs.org ou NodeSource), puis relancez ce script." >&2
    exit 1
  fi
  NODE_A_INSTALLER=(nodejs npm)
fi

PAQUETS=(
  build-essential cmake ninja-build ccache pkg-config git
  clang-14 libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsimdjson-dev libspdlog-dev libfmt-dev
  libssl-dev libpcre2-dev libicu-dev libgmp-dev
  libcurl4-openssl-dev libcpp-httplib-dev
  libpython3.11-dev python3.11
  xdg-user-dirs
  libsecret-1-dev dbus gnome-keyring libsecret-tools
  libpoppler-dev libpoppler-private-dev libpoppler-glib-dev libcairo2-dev
  libvips-dev libgmime-3.0-dev libgsf-1-dev libzip-dev libxml2-dev libtomlplusplus-dev libsqlite3-dev libxlsxwriter-dev
  libharfbuzz-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libgtk-3-dev libwebkit2gtk-4.1-dev libsodium-dev minisign xvfb xauth
  libsoup-3.0-dev chromium x11-utils
  fonts-noto-color-emoji xdotool openbox python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0 libglib2.0-bin at-spi2-core
  bubblewrap util-linux ca-certificates openssl
  fonts-crosextra-carlito fonts-crosextra-caladea fonts-liberation2 fonts-urw-base35 poppler-utils qpdf
  fonts-open-sans fonts-inconsolata fonts-dejavu-extra
  libreoffice-calc-nogui libreoffice-writer-nogui
  ffmpeg espeak-ng
  hunspell hunspell-fr
  ${NODE_A_INSTALLER[@]+"${NODE_A_INSTALLER[@]}"}
)

manquants=()
for p in "${PAQUETS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    manquants+=("$p")
  fi
done

if ((${#manquants[@]})); then
  echo "setup: installation de ${manquants[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${manquants[@]}" >&2
fi
