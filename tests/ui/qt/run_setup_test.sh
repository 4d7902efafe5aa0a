#!/usr/bin/env bash
# scripts/run.sh on a machine that has none of the packages: what it asks apt-get to
# install must build and run the desktop program, and hold nothing of the Windows
# build, Wine, the checks or the tests, which scripts/test.sh installs. apt-get, the
# package query and cmake are stand-ins that record their calls.
#   run_setup_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/dpkg-query" <<'SH'
#!/bin/sh
exit 1
SH
cat >"$work/bin/fc-list" <<'SH'
#!/bin/sh
exit 0
SH
cat >"$work/bin/apt-get" <<SH
#!/bin/sh
echo "\$*" >>"$work/apt-get.log"
SH
cat >"$work/bin/sudo" <<'SH'
#!/bin/sh
exec "$@"
SH
cat >"$work/bin/cmake" <<SH
#!/bin/sh
echo "\$*" >>"$work/cmake.log"
SH
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"

status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$source/scripts/run.sh" >"$work/run.out" 2>&1 || status=$?
if [ "$status" -ne 1 ] || ! grep -q "no display" "$work/run.out"; then
  echo "run.sh ended with $status:" >&2
  cat "$work/run.out" >&2
  exit 1
fi
installed=$(grep '^install ' "$work/apt-get.log" | tr ' ' '\n' | grep -v '^-' | grep -vx install || true)
echo "run.sh installs:" $installed
for wanted in cmake ninja-build qt6-base-dev qt6-translations-l10n libcurl4-openssl-dev fonts-wqy-microhei; do
  if ! grep -qx "$wanted" <<<"$installed"; then
    echo "run.sh does not install $wanted" >&2
    exit 1
  fi
done
unwanted='mingw|wine|clang|gtest|gmock|benchmark|xvfb|xdotool|imagemagick|zip'
if grep -E "$unwanted" <<<"$installed"; then
  echo "run.sh installs what only the tests need (above)" >&2
  exit 1
fi
grep -q -- '--build build/release' "$work/cmake.log"
# The test set holds them: the check above looks at the right list.
tested=$("$source/scripts/setup.sh" test --dry-run)
for wanted in g++-mingw-w64-x86-64-posix wine clang-tidy libbenchmark-dev xvfb qt6-base-dev; do
  if ! grep -qx "$wanted" <<<"$tested"; then
    echo "setup.sh test leaves out $wanted" >&2
    exit 1
  fi
done
echo "run.sh installs what the program needs, and nothing of the Windows build, Wine or the tests"
