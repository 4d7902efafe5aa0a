#!/usr/bin/env bash
# Installs the program with `cmake --install` into an empty folder, starts the installed
# tallvane there under Xvfb against the local update server, saves a screenshot of its
# main window, closes it with the close box and checks that it ended with status 0 and
# wrote its catalogue beside itself.
#   desktop_under_xvfb.sh CMAKE BUILD_DIR PROBE UPDATE_SERVER SCREENSHOT [RUNS]
set -euo pipefail
cmake=$1 build=$2 probe=$3 server=$4 shot=$5 runs=${6:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cmake" --install "$build" --prefix "$work/tallvane" >/dev/null
for f in tallvane tallvane.png tallvane.desktop; do test -f "$work/tallvane/$f"; done
grep -qx "Exec=\"$work/tallvane/tallvane\"" "$work/tallvane/tallvane.desktop"
grep -qx "Icon=$work/tallvane/tallvane.png" "$work/tallvane/tallvane.desktop"
echo "installed: the program, its icon and its desktop entry"
# The server stops with this script, its parent.
exec 3< <(exec python3 "$server" 2>"$work/server.log")
read -r -t 20 host <&3
export TALLVANE_UPDATE_HOST=$host QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1024x768x24" "$probe" --runs "$runs" --shot "$shot" -- "$work/tallvane/tallvane"
test "$(stat -c %s "$work/tallvane/lishibisai.edb")" = 212
echo "catalogue written beside the program"
