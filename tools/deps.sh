#!/usr/bin/env bash
# Installs the Debian packages that are missing: those that building and
# running the program need (with the 6502 assembler and Python that build the
# demo disk), and with --test also those only the tests need (GoogleTest,
# oracles, the X server and tools of the window tests, clang for the fuzz
# targets, valgrind for the benchmark's instruction counts).
set -euo pipefail
pkgs=(build-essential cmake ninja-build pkg-config libsdl2-dev libimgui-dev libstb-dev libgl-dev libfreetype-dev libharfbuzz-dev fonts-noto-color-emoji fonts-dejavu-core fonts-lato fonts-noto-cjk fonts-noto-core python3 python3-fonttools cc65)
if [ "${1:-}" = "--test" ]; then
  pkgs+=(googletest libgtest-dev pngcheck xvfb xdotool imagemagick x11-apps x11-utils clang libclang-rt-14-dev zip zlib1g-dev libgl1-mesa-dri valgrind)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
