#!/usr/bin/env bash
# Starts the real tallvane under Xvfb in an empty program directory against the local
# update server, saves a screenshot of its main window, closes it with the close box
# and checks that it ended with status 0 and wrote its catalogue.
#   desktop_under_xvfb.sh PROBE PROGRAM UPDATE_SERVER SCREENSHOT [RUNS]
set -euo pipefail
probe=$1 program=$2 server=$3 shot=$4 runs=${5:-1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/tallvane"
# The server stops with this script, its parent.
exec 3< <(exec python3 "$server" 2>"$work/server.log")
read -r -t 20 host <&3
export TALLVANE_UPDATE_HOST=$host QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1024x768x24" "$probe" --runs "$runs" --shot "$shot" -- "$work/tallvane"
test "$(stat -c %s "$work/lishibisai.edb")" = 212
echo "catalogue written beside the program"
