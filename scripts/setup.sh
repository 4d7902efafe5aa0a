#!/usr/bin/env bash
# Installs what Tallvane needs on Debian, for one of two uses. Idempotent: when every
# package is there it only checks and returns.
#   scripts/setup.sh [run|test] [--dry-run]
#   run        building and running the Linux desktop program (scripts/run.sh)
#   test       everything: also the checks, the tests, the benchmarks, the fuzz targets
#              and the Windows build with its tests under Wine (scripts/test.sh); the
#              default
#   --dry-run  prints the packages that are missing, one a line, and installs nothing
set -euo pipefail

use=test dry_run=0
for arg in "$@"; do
  case $arg in
    run | test) use=$arg ;;
    --dry-run) dry_run=1 ;;
    *)
      echo "usage: scripts/setup.sh [run|test] [--dry-run]" >&2
      exit 2
      ;;
  esac
done

# Building and running the desktop program: the compiler and build tools, libcurl,
# nlohmann-json, Qt 6 Widgets and Qt's own Chinese texts for the standard dialogs.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
)
test_packages=(
  git
  clang libclang-rt-dev clang-format clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth python3 libxcb1-dev
  # gio starts the desktop entry and pgrep looks for a leftover server in the Xvfb test
  libglib2.0-bin procps
  # The Windows build (mingw-w64, posix threads), its tests under Wine, the Win32
  # program's test under Xvfb (xdotool drives it, import takes its screenshots,
  # WenQuanYi's fixed-pitch face stands in for 宋体), and the portable folder's zip
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 xdotool imagemagick
  fonts-wqy-microhei zip
)
packages=("${run_packages[@]}")
if [ "$use" = test ]; then packages+=("${test_packages[@]}"); fi
# A CJK font so the Chinese texts render, unless the machine has one already.
if ! fc-list :lang=zh 2>/dev/null | grep -q .; then
  packages+=(fonts-wqy-microhei)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Each package once (the font may be asked for twice).
if [ ${#missing[@]} -gt 0 ]; then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
fi
if [ "$dry_run" -eq 1 ]; then
  if [ ${#missing[@]} -gt 0 ]; then printf '%s\n' "${missing[@]}"; fi
  exit 0
fi
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
