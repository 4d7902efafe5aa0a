#!/usr/bin/env bash
# Cross-builds Tallvane for Windows with mingw-w64 and runs its whole test suite under
# Wine through CTest: the logic libraries' tests, the two-process store tests on the
# Win32 file layer, the WinINet client against the loopback server, every end-to-end
# script case through tallvane-script.exe, and the tests of the Win32 program. The
# Wine prefix lives in the build folder. Run alone or from scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

[ "${TALLVANE_SKIP_SETUP:-}" = 1 ] || scripts/setup.sh test

export LC_ALL=C.UTF-8 LANG=C.UTF-8
jobs=${TALLVANE_JOBS:-$(nproc)}
build=build/windows

# Debug without debug information: nobody steps through these under Wine, and the
# information makes the static links of the test executables a fifth of the build.
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 \
  -DTALLVANE_WERROR=ON -DTALLVANE_BENCH=OFF
cmake --build "$build" -j "$jobs"

# One wineserver for the whole run: the first start of a prefix creates it and starts
# background processes that would hold a captured output open, so it is started for
# good (a server already running for the prefix is kept), warmed up here, and stopped
# at the end.
export WINEPREFIX=$PWD/$build/wineprefix WINEDEBUG=-all
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wine cmd /c exit >/dev/null 2>&1 </dev/null || true

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 </dev/null
echo "windows tests passed"
