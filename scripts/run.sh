#!/usr/bin/env bash
# Installs what building and running the desktop program needs (scripts/setup.sh run:
# none of the checks, tests or the Windows build), builds it (Release), installs it as
# a portable folder in dist/tallvane and starts it there. The program brings up the
# update server bundled in the folder itself (unless TALLVANE_UPDATE_HOST names
# another) and stops it when it ends. The match files live beside the program in
# dist/tallvane, outside build/, so cleaning the build keeps them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALLVANE_TESTS=OFF -DTALLVANE_BENCH=OFF -DTALLVANE_GUI=ON >/dev/null
cmake --build build/release
cmake --install build/release --prefix "$PWD/dist/tallvane" >/dev/null

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: built and installed in dist/tallvane, but there is no display to show it on" >&2
  echo "        (neither DISPLAY nor WAYLAND_DISPLAY is set); run it from a desktop session." >&2
  exit 1
fi

echo "run.sh: data files in dist/tallvane"
exec dist/tallvane/tallvane
