#!/usr/bin/env bash
# The Windows folder started as a user starts it, under Wine on a private X server:
# tallvane.exe beside tallvane-update-server.exe, no update host in the environment.
# The version check passes against the bundled server (the main window shows, no
# retirement box), a second start runs beside the first with a server of its own, and
# after Esc each program ends with status 0 and takes its server with it. The program
# copied alone, without its server, says so in an error box instead of announcing a
# new version, and ends once the box is closed.
#
# usage: windows_folder_test.sh TALLVANE_EXE SERVER_EXE OUT_DIR WINE_PREFIX
set -uo pipefail

exe=$1
server=$2
out=$3
mkdir -p "$out"
out=$(cd "$out" && pwd)
export WINEPREFIX=$4
export WINEDEBUG=-all
export LC_ALL=C.UTF-8 LANG=C.UTF-8
unset TALLVANE_UPDATE_HOST

source "$(dirname "${BASH_SOURCE[0]}")/../support/wine_x_session.sh"
require_tools wine wineserver Xvfb xdotool
start_x_and_wine

# The folder's name is this run's own, so that only its servers are counted.
program=$out/program-$$
rm -rf "$program"
mkdir -p "$program"
cp "$exe" "$program/tallvane.exe"
cp "$server" "$program/tallvane-update-server.exe"

caption="【Velmora】Tallvane"
main_windows() { xdotool search --onlyvisible --name "^${caption}\$" 2>/dev/null; }
has_main_windows() { [[ $(main_windows | wc -l) -ge $1 ]]; }
has_main_windows_at_most() { [[ $(main_windows | wc -l) -le $1 ]]; }
servers() { pgrep -fc "program-$$.tallvane-update-server"; }
has_servers() { [[ $(servers) == "$1" ]]; }
retirement_box() { xdotool search --onlyvisible --name '^信息：$' >/dev/null 2>&1; }

start() {
    (
        cd "$program" && wine "$program/tallvane.exe" >/dev/null 2>&1
        echo $? >"$program/status-$1"
    ) &
    pids+=($!)
}

[[ $(servers) == 0 ]] || fail "a bundled server runs before the test"
start 1
wait_for has_main_windows 1 || fail "no main window (retirement box shown: $(retirement_box && echo yes || echo no))"
retirement_box && fail "the version check failed against the bundled server"
has_servers 1 || fail "$(servers) bundled servers run for one program"

start 2
wait_for has_main_windows 2 || fail "the second start shows no main window"
retirement_box && fail "the second start's version check failed"
has_servers 2 || fail "$(servers) bundled servers run for two programs"

# Esc in each window: the windows lie on top of each other, so the one on top is
# clicked (on its banner) and gets the key, until none is left.
for left in 1 0; do
    window=$(main_windows | tail -1)
    xdotool mousemove --window "$window" 300 30 click 1
    xdotool key Escape
    wait_for has_main_windows_at_most "$left" || fail "Esc did not close a main window"
done
wait_for test -f "$program/status-1" || fail "Esc did not end the first program"
wait_for test -f "$program/status-2" || fail "Esc did not end the second program"
[[ $(cat "$program/status-1") == 0 && $(cat "$program/status-2") == 0 ]] ||
    fail "exit status $(cat "$program/status-1") and $(cat "$program/status-2")"
wait_for has_servers 0 || fail "$(servers) bundled servers outlived their programs"

alone=$out/alone-$$
rm -rf "$alone"
mkdir -p "$alone"
cp "$exe" "$alone/tallvane.exe"
(
    cd "$alone" && wine "$alone/tallvane.exe" >/dev/null 2>&1
    echo $? >"$alone/status"
) &
pids+=($!)
error_box() { xdotool search --onlyvisible --name '^错误$' 2>/dev/null | head -1; }
has_error_box() { [[ -n $(error_box) ]]; }
wait_for has_error_box || fail "the program without its server shows no error box"
retirement_box && fail "the program without its server announced a new version"
# Focus the box by a click on its text, then OK by its key.
xdotool mousemove --window "$(error_box)" 20 20 click 1
xdotool key Return
wait_for test -f "$alone/status" || fail "the program without its server did not end"
[[ -z $(main_windows) ]] || fail "the program without its server left its main window"
echo "PASS"
