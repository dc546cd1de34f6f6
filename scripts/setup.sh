#!/usr/bin/env bash
# Installs what building, testing and running need on a fresh Debian 12 machine; with the
# argument "fuzz", also what the fuzz targets need (fuzz/run-fuzzers.sh); with "package", what
# building the Debian package and checking its install need (scripts/package.sh, .ci/run).
# Only packages that are missing are installed; nothing is done when all are present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev nlohmann-json3-dev
  qt6-base-dev libgl-dev
  firebird3.0-utils firebird3.0-server-core firebird-dev firebird3.0-examples
  fonts-liberation2 fontconfig bc xz-utils tzdata
  xvfb xauth x11-utils
)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [ "${1:-}" = package ]; then
  packages+=(dpkg-dev desktop-file-utils man-db bash-completion shared-mime-info)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
