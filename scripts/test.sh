#!/usr/bin/env bash
# Sets everything up and runs every test: the format and clang-tidy checks
# (scripts/lint.sh), the Debug build with AddressSanitizer and UndefinedBehaviorSanitizer
# and warnings as errors, the fuzz targets for a bounded time, then the Windows build's
# tests under Wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test

export LC_ALL=C.UTF-8 LANG=C.UTF-8
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTALLVANE_SANITIZE=ON -DTALLVANE_WERROR=ON -DTALLVANE_BENCH=OFF
scripts/lint.sh build/debug
cmake --build build/debug -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/debug --output-on-failure -j "$jobs" --timeout 600

# Fuzz targets: clang with libFuzzer, each run for a bounded time.
fuzz_seconds=${TALLVANE_FUZZ_SECONDS:-30}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTALLVANE_FUZZ=ON -DTALLVANE_FUZZ_SECONDS="$fuzz_seconds" -DTALLVANE_TESTS=OFF -DTALLVANE_GUI=OFF -DTALLVANE_BENCH=OFF
cmake --build build/fuzz -j "$jobs"
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz \
  --timeout $((fuzz_seconds + 120)) </dev/null
TALLVANE_SKIP_SETUP=1 scripts/test-windows.sh
echo "all tests passed"
