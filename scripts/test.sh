#!/usr/bin/env bash
# Sets everything up and runs every test: the format and clang-tidy checks
# (scripts/lint.sh), the Debug build with AddressSanitizer and UndefinedBehaviorSanitizer
# and warnings as errors, the fuzz targets for a bounded time, then the Windows build's
# tests under Wine (scripts/test-windows.sh). Each phase prints its wall time.
#
# clang-tidy runs in the background at the lowest priority from the moment the build is
# configured: it takes only the CPU the builds and the tests leave idle (the tests wait
# on locks, child processes and Wine much of the time) and is waited for at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

began=$SECONDS
phase_began=$SECONDS
phase() {
  echo "test: $1 done ($((SECONDS - phase_began)) s; $((SECONDS - began)) s in all)"
  phase_began=$SECONDS
}

scripts/setup.sh test
phase "set-up"

export LC_ALL=C.UTF-8 LANG=C.UTF-8
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTALLVANE_SANITIZE=ON -DTALLVANE_WERROR=ON -DTALLVANE_BENCH=OFF
scripts/lint.sh --format-only build/debug
mkdir -p build
tidy_log=build/clang-tidy.log
# In a process group of its own (job control on for this one start), so that a failure
# elsewhere stops every clang-tidy run. Not in a session of its own: the kernel shares
# the CPU fairly between sessions, whatever their priority.
set -m
nice -n 19 scripts/lint.sh --tidy-only build/debug >"$tidy_log" 2>&1 &
tidy_pid=$!
set +m
trap 'kill -- "-$tidy_pid" 2>/dev/null || true' EXIT
phase "configure and clang-format"

cmake --build build/debug -j "$jobs"
phase "Linux build"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/debug --output-on-failure -j "$jobs" --timeout 600
phase "Linux tests"

# Fuzz targets: clang with libFuzzer, each run for a bounded time. Optimised as fuzzing
# builds usually are (-O1, line tables for the reports), and only the targets and what
# they link are built.
fuzz_seconds=${TALLVANE_FUZZ_SECONDS:-20}
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTALLVANE_FUZZ=ON -DTALLVANE_FUZZ_SECONDS="$fuzz_seconds" -DTALLVANE_TESTS=OFF -DTALLVANE_GUI=OFF -DTALLVANE_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target tallvane_fuzzers
ctest --test-dir build/fuzz --output-on-failure -j "$jobs" -L fuzz \
  --timeout $((fuzz_seconds + 120)) </dev/null
phase "fuzz build and runs"

TALLVANE_SKIP_SETUP=1 scripts/test-windows.sh
phase "Windows build and tests"

if ! wait "$tidy_pid"; then
  cat "$tidy_log" >&2
  echo "test: clang-tidy found problems" >&2
  exit 1
fi
trap - EXIT
cat "$tidy_log"
phase "waiting for clang-tidy"
echo "all tests passed"
