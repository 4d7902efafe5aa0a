#!/usr/bin/env bash
# Format and static checks, as the test command runs them:
# - clang-format (the repo's .clang-format) over every tracked C++ file: any change it
#   would make fails;
# - clang-tidy (the repo's .clang-tidy) over every C++ source of src/ that the build
#   compiles (the Qt adapter and the desktop program included), with the compile
#   commands of a configured build (default build/debug), in parallel, every warning an
#   error.
# Usage: scripts/lint.sh [--format-only|--tidy-only] [BUILD_DIR]; TALLVANE_LINT_JOBS sets
# the parallel runs (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
part=all
case "${1:-}" in
  --format-only) part=format; shift ;;
  --tidy-only) part=tidy; shift ;;
esac
build=${1:-build/debug}
jobs=${TALLVANE_LINT_JOBS:-$(nproc)}

if [ "$part" != tidy ]; then
  started=$SECONDS
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
  echo "lint: clang-format clean ($((SECONDS - started)) s)"
fi
[ "$part" != format ] || exit 0

if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json is missing; configure the build first" >&2
  exit 1
fi
started=$SECONDS
# The translation units of src/ this build compiles (other platforms' files are not
# built here), once each; the slowest (those that read Qt's headers) first, so that the
# parallel runs end together.
python3 - "$build/compile_commands.json" "$PWD/src/" <<'PY' |
import json, sys
commands, source = json.load(open(sys.argv[1])), sys.argv[2]
def qt(c):
    return "qt6" in c.get("command", " ".join(c.get("arguments", []))).lower()
files = {c["file"]: qt(c) for c in commands if c["file"].startswith(source)}
sys.stdout.write("".join(f + "\0" for f in sorted(files, key=lambda f: (not files[f], f))))
PY
  xargs -0 -r -n 1 -P "$jobs" clang-tidy -p "$build" --quiet --warnings-as-errors='*' 2> >(grep -v ' warnings\? generated\.$' >&2)
echo "lint: clang-tidy clean ($((SECONDS - started)) s)"
