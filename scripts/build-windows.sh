#!/usr/bin/env bash
# Builds the Windows program with mingw-w64 and makes the portable folder
# dist/tallvane-windows/ (tallvane.exe, statically linked, the update server it
# starts, tallvane-update-server.exe, and the match tool tallvane-match.exe) and its
# archive dist/tallvane-windows.zip.
# Unpacked anywhere on Windows, the folder runs as it is: double-click tallvane.exe;
# the match files are written beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test

jobs=${TALLVANE_JOBS:-$(nproc)}
build=build/windows-release
dist=dist/tallvane-windows

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTALLVANE_TESTS=OFF -DTALLVANE_BENCH=OFF
cmake --build "$build" -j "$jobs"

# Installing replaces the program files only: match files a user keeps in dist/ stay.
cmake --install "$build" --prefix "$dist" --strip
for exe in tallvane.exe tallvane-update-server.exe tallvane-match.exe; do
  [ -f "$dist/$exe" ] || { echo "build-windows: $exe is missing from $dist" >&2; exit 1; }
done

# The archive holds the program files only, under one folder.
rm -f dist/tallvane-windows.zip
(cd dist && zip -q -X -r tallvane-windows.zip tallvane-windows -x '*.edb')
ls -l "$dist" dist/tallvane-windows.zip
