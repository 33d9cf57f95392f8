#!/usr/bin/env bash
# Installs the Debian packages Vantik needs to build and test, if missing.
# Works as root on a fresh Debian 12 machine (uses sudo otherwise).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpng-dev libjpeg-dev libtiff-dev libgif-dev libopenjp2-7-dev zlib1g-dev
  libcli11-dev nlohmann-json3-dev
  qt6-base-dev
  xvfb xauth
  imagemagick netpbm libtiff-tools pngcheck libopenjp2-tools
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
