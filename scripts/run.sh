#!/usr/bin/env bash
# Sets everything up and starts the program. The desktop front end is not built yet;
# until it is, this builds the scripted driver and shows the main window's start state.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLVANE_TESTS=OFF -DTALLVANE_BENCH=OFF >/dev/null
cmake --build build/release
echo "The desktop program is not built yet; nothing to start."
