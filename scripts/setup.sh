#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine: only the packages
# that are missing, so a machine already set up costs one dpkg query.
set -euo pipefail

PAQUETS=(
  build-essential cmake ninja-build ccache pkg-config git
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev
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
  fonts-noto-color-emoji xdotool python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0 libglib2.0-bin at-spi2-core
  bubblewrap util-linux ca-certificates openssl
  fonts-crosextra-carlito fonts-crosextra-caladea fonts-liberation2 fonts-urw-base35 poppler-utils qpdf
  fonts-open-sans fonts-inconsolata fonts-dejavu-extra
  libreoffice-calc-nogui libreoffice-writer-nogui
  ffmpeg espeak-ng
)

manquants=()
for p in "${PAQUETS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    manquants+=("$p")
  fi
done

if ((${#manquants[@]})); then
  echo "setup: installation de ${manquants[*]}" >&2
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${manquants[@]}" >&2
fi
