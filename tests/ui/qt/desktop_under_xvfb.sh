#!/usr/bin/env bash
# Installs the program with `cmake --install` into an empty folder and starts the
# installed tallvane under Xvfb the way a user does, with no update host set: it must
# bring up its bundled update server and show its main window, not retire. The first
# start is the program file itself: a screenshot of the main window, its CPU use while
# left alone, a second copy started and closed while it runs, then the close box and
# exit status 0. The second start is the freedesktop entry, through the desktop's
# launcher where there is one. Afterwards no bundled server is left running and the
# catalogue lies beside the program.
#   desktop_under_xvfb.sh CMAKE BUILD_DIR PROBE SCREENSHOT [RUNS]
set -euo pipefail
cmake=$1 build=$2 probe=$3 shot=$4 runs=${5:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work/tallvane
"$cmake" --install "$build" --prefix "$folder" >/dev/null
for f in tallvane tallvane-update-server tallvane.png tallvane.desktop; do test -f "$folder/$f"; done
grep -qx "Exec=\"$folder/tallvane\"" "$folder/tallvane.desktop"
grep -qx "Icon=$folder/tallvane.png" "$folder/tallvane.desktop"
echo "installed: the program, its update server, its icon and its desktop entry"

unset TALLVANE_UPDATE_HOST
export QT_QPA_PLATFORM=xcb
launch=()
if command -v gio >/dev/null; then launch=(gio launch "$folder/tallvane.desktop"); fi
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  probe=$1 program=$2 shot=$3 runs=$4; shift 4
  (cd / && "$probe" --runs "$runs" --shot "$shot" --idle 5 --second -- "$program")
  if [ $# -gt 0 ]; then
    "$probe" --detached -- "$@"
    echo "started from its desktop entry"
  fi
' probe "$probe" "$folder/tallvane" "$shot" "$runs" "${launch[@]}"

if pgrep -f "^$folder/tallvane-update-server" >/dev/null; then
  echo "a bundled update server outlived its program" >&2
  exit 1
fi
test "$(stat -c %s "$folder/lishibisai.edb")" = 212
echo "catalogue written beside the program; no update server left"
