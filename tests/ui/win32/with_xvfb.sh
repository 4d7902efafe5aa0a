#!/usr/bin/env bash
# Runs a command with a private X server (Xvfb on a free display) and a Wine prefix
# of its own, for tests of Windows programs that make windows.
# usage: with_xvfb.sh WINE_PREFIX COMMAND [ARGS...]
set -uo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
read -r -t 30 -u "$displayfd" display || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$display
# A fresh prefix is made by the first run, whose helpers would keep a captured
# output open: made here, with nothing captured.
timeout 120 wine cmd /c exit >/dev/null 2>&1
# No window manager: Wine need not wait for one whenever a window is shown or goes.
timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
# The fonts a fresh prefix has: no stand-in for 宋体 left by another test.
timeout 60 wine reg delete 'HKCU\Software\Wine\Fonts\Replacements' /f >/dev/null 2>&1
"$@"
