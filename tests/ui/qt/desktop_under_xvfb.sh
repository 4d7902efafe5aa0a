#!/usr/bin/env bash
# Installs the program with `cmake --install` into an empty folder and starts the
# installed tallvane under Xvfb the way a user does, with no update host set: it must
# bring up its bundled update server and show its main window, not retire. The first
# start is the program file itself: a screenshot of the main window, its CPU use while
# left alone, a second copy started and closed while it runs, then the close box and
# exit status 0. The second start is the freedesktop entry, through the desktop's
# launcher where there is one. Then the folder is copied under a name with spaces and
# Chinese characters: the copy's program started once from its folder rewrites the
# copy's entry, which then starts the copy's program, while the original's entry stays
# as it was. Afterwards no bundled server is left running and the catalogue lies
# beside the program.
#   desktop_under_xvfb.sh CMAKE BUILD_DIR PROBE SCREENSHOT [RUNS]
set -euo pipefail
cmake=$1 build=$2 probe=$3 shot=$4 runs=${5:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work/tallvane
"$cmake" --install "$build" --prefix "$folder" >/dev/null
for f in tallvane tallvane-update-server tallvane-match tallvane.png tallvane.desktop translations/qtbase_zh_CN.qm; do
  test -f "$folder/$f"
done
grep -qx "Exec=\"$folder/tallvane\"" "$folder/tallvane.desktop"
grep -qx "Icon=$folder/tallvane.png" "$folder/tallvane.desktop"
echo "installed: the program, its update server, the match tool, Qt's Chinese texts, its icon and its desktop entry"

unset TALLVANE_UPDATE_HOST
export QT_QPA_PLATFORM=xcb
copy="$work/斗地主 比赛 副本"
original_entry=$(cat "$folder/tallvane.desktop")
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  probe=$1 folder=$2 copy=$3 shot=$4 runs=$5
  (cd / && "$probe" --runs "$runs" --shot "$shot" --idle 5 --second -- "$folder/tallvane")
  if command -v gio >/dev/null; then
    "$probe" --detached --exe "$folder/tallvane" -- gio launch "$folder/tallvane.desktop"
    echo "started from its desktop entry"
  fi
  cp -a "$folder" "$copy"
  (cd / && "$probe" --exe "$copy/tallvane" -- "$copy/tallvane")
  grep -qx "Exec=\"$copy/tallvane\"" "$copy/tallvane.desktop"
  grep -qx "Path=$copy" "$copy/tallvane.desktop"
  grep -qx "Icon=$copy/tallvane.png" "$copy/tallvane.desktop"
  if command -v gio >/dev/null; then
    "$probe" --detached --exe "$copy/tallvane" -- gio launch "$copy/tallvane.desktop"
    echo "the copy started from its own desktop entry"
  fi
' probe "$probe" "$folder" "$copy" "$shot" "$runs"
test "$(cat "$folder/tallvane.desktop")" = "$original_entry"
test "$(stat -c %a "$copy/tallvane.desktop")" = "$(stat -c %a "$folder/tallvane.desktop")"
echo "the copied folder's entry follows the copy; the original's is unchanged"

if pgrep -f "^$folder/tallvane-update-server" >/dev/null || pgrep -f "^$copy/tallvane-update-server" >/dev/null; then
  echo "a bundled update server outlived its program" >&2
  exit 1
fi
test "$(stat -c %s "$folder/lishibisai.edb")" = 212
echo "catalogue written beside the program; no update server left"
