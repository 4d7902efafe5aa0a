#!/usr/bin/env bash
# Installs what Tallvane needs to build, test and run on Debian. Idempotent: when every
# package is there it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  xvfb xauth python3 libxcb1-dev
  # gio starts the desktop entry and pgrep looks for a leftover server in the Xvfb test
  libglib2.0-bin procps
  # The Windows build (mingw-w64, posix threads), its tests under Wine, the Win32
  # program's test under Xvfb (xdotool drives it, import takes its screenshots,
  # WenQuanYi's fixed-pitch face stands in for 宋体), and the portable folder's zip
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xdotool imagemagick
  fonts-wqy-microhei zip
)
# A CJK font so the Chinese texts render, unless the machine has one already.
if ! fc-list :lang=zh 2>/dev/null | grep -q .; then
  packages+=(fonts-wqy-microhei)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
