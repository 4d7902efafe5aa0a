#!/usr/bin/env bash
# Sets everything up, builds the desktop program (Release), installs it as a portable
# folder in dist/tallvane, starts the local update server and then the program pointed
# at it. The match files live beside the program in dist/tallvane, outside build/, so
# cleaning the build keeps them. The server stops when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALLVANE_TESTS=OFF -DTALLVANE_BENCH=OFF -DTALLVANE_GUI=ON >/dev/null
cmake --build build/release
cmake --install build/release --prefix "$PWD/dist/tallvane" >/dev/null

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: built and installed in dist/tallvane, but there is no display to show it on" >&2
  echo "        (neither DISPLAY nor WAYLAND_DISPLAY is set); run it from a desktop session." >&2
  exit 1
fi

exec 3< <(exec python3 scripts/update-server.py)
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
read -r -t 20 host <&3
echo "run.sh: update server at $host; data files in dist/tallvane"
status=0
TALLVANE_UPDATE_HOST=$host dist/tallvane/tallvane || status=$?
exit "$status"
