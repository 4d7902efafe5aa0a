#!/usr/bin/env bash
# Drives the real tallvane.exe under Wine on a private X server, as a person would:
# the main window appears with its caption, the catalogue is written beside the exe,
# a match is created and opened, "增加" adds rows, a QQ number typed into the QQ box
# selects its player's row, a round picked from "轮次" by mouse or keys is the one
# "修改" writes (read back with tallvane-match.exe), "删除" deletes the selected
# player, the round view opens over the main window and Esc closes it, and Esc ends
# the program with status 0.
# Screenshots and the start-up time are left in OUT_DIR.
#
# usage: tallvane_exe_test.sh TALLVANE_EXE MATCH_EXE REPO_DIR OUT_DIR [WINE_PREFIX]
# The Wine prefix (default OUT_DIR/wine-prefix) is the test's own, so that ending its
# wineserver ends nothing else; it keeps the fonts a fresh prefix has.
set -uo pipefail

exe=$1
match_exe=$2
repo=$3
out=$4
mkdir -p "$out"
out=$(cd "$out" && pwd)
export WINEPREFIX=${5:-$out/wine-prefix}
export WINEDEBUG=-all
export LC_ALL=C.UTF-8 LANG=C.UTF-8

fail_screenshot=1
source "$(dirname "${BASH_SOURCE[0]}")/../../support/wine_x_session.sh"
require_tools wine wineserver Xvfb xdotool import python3
start_x_and_wine
# The fonts a fresh prefix has: no stand-in for 宋体 (an earlier run may have set one).
timeout 60 wine reg delete 'HKCU\Software\Wine\Fonts\Replacements' /f >/dev/null 2>&1

# The update server the version check asks.
exec {serverfd}< <(exec python3 "$repo/scripts/update-server.py")
pids+=($!)
read -r -t "$step_timeout" -u "$serverfd" host || fail "the update server did not start"

# A fresh program folder: the exe alone.
program=$out/program
rm -rf "$program"
mkdir -p "$program"
cp "$exe" "$program/tallvane.exe"

start=$(date +%s%N)
(
    cd "$program" && TALLVANE_UPDATE_HOST=$host wine "$program/tallvane.exe" >/dev/null 2>&1
    echo $? >"$program/status"
) &
pids+=($!)

caption="【Velmora】Tallvane"
main=$(timeout "$step_timeout" xdotool search --sync --onlyvisible --name "^${caption}\$" | head -1)
[[ -n $main ]] || fail "no window with the caption $caption"
shown=$(date +%s%N)
echo "start-up to the main window: $(((shown - start) / 1000000)) ms" | tee "$out/startup.txt"
[[ $(xdotool getwindowname "$main") == "$caption" ]] || fail "caption is $(xdotool getwindowname "$main")"
wait_for test -f "$program/lishibisai.edb" || fail "the catalogue was not written beside the exe"
sleep 1
import -window root "$out/main-window.png" || fail "no screenshot"

# Positions in a window's client area, from its layout. With no window manager Wine
# draws the frame and caption inside the X window: the client area lies within it,
# the frame as wide at the bottom as at the sides.
declare -A client_width=([main]=634 [dialog]=211) client_height=([main]=452 [dialog]=100) origin=()
click() {
    local window=${!1}
    if [[ -z ${origin[$1]:-} ]]; then
        eval "$(xdotool getwindowgeometry --shell "$window")"
        local side=$(((WIDTH - client_width[$1]) / 2))
        origin[$1]="$side $((HEIGHT - client_height[$1] - side))"
    fi
    read -r dx dy <<<"${origin[$1]}"
    xdotool mousemove --window "$window" $(($2 + dx)) $(($3 + dy)) click 1
}
# Waits until the condition holds (bounded), then returns its status.
window_named() { xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }
no_window_named() { ! window_named "$1"; }
dismiss() {
    wait_for window_named "$1" || fail "no message box titled $1"
    xdotool key Return
    wait_for no_window_named "$1" || fail "the message box $1 stays open"
}
int32_at() { python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(); print(struct.unpack_from("<i", d, int(sys.argv[2]))[0])' "$1" "$2"; }
records() { int32_at "$1" 16; }
has_records() { [[ -f $1 && $(records "$1") == "$2" ]]; }

# New match: folder "新建比赛", item "点此新建", then "确定" in the window it opens.
click main 40 426
click main 40 160
wait_for window_named "新建比赛" || fail "the new-match window did not open"
dialog=$(xdotool search --onlyvisible --name '^新建比赛$' | head -1)
click dialog 58 68
dismiss "成功"
match=$program/2007年9月.edb
[[ -f $match ]] || fail "the match file was not created"

# The refilled menu shows folder 0: the template's match, then the new one.
click main 40 159
qq_box=(575 126)
add=(527 255)
delete=(596 255)
click main "${add[@]}"
wait_for has_records "$match" 1 || fail "增加 did not add 10001"
click main "${qq_box[@]}"
xdotool key End BackSpace
xdotool type --delay 80 2
click main "${add[@]}"
wait_for has_records "$match" 2 || fail "增加 did not add 10002"

# "轮次" takes a pick from its open list, by mouse and by Down + Enter, and 修改 then
# writes the mark of the round picked: 10001 wins round 2, then round 3. 修改 rebuilds
# the list, so the player's row is selected by typing the number's last digit again.
round_box=(574 155)
round_2_in_list=(574 188)
win=(560 186)
modify=(561 255)
select_10001() {
    click main "${qq_box[@]}"
    xdotool key End BackSpace
    xdotool type --delay 80 1
}
marks_of() {
    WINEDEBUG=-all wine "$match_exe" --dir "$(winepath -w "$program")" export 2007年9月 2>/dev/null |
        tr -d '\r' | awk -F, -v qq="$1" '$1 == qq { print $2 $3 $4 $5 $6 }'
}
has_marks() { [[ $(marks_of "$1") == "$2" ]]; }
select_10001
click main "${round_box[@]}"
sleep 0.5
click main "${round_2_in_list[@]}"
click main "${win[@]}"
click main "${modify[@]}"
wait_for has_marks 10001 11000 || fail "a mouse pick of 第二轮 was not the round 修改 wrote (marks $(marks_of 10001))"
select_10001
click main "${round_box[@]}"
sleep 0.5
xdotool key Down Return
click main "${win[@]}"
click main "${modify[@]}"
wait_for has_marks 10001 11100 || fail "Down + Enter in the open list did not pick 第三轮 (marks $(marks_of 10001))"

# Typing the last digit of 10001 selects that player's row.
click main "${qq_box[@]}"
xdotool key End BackSpace
xdotool type --delay 80 1
sleep 1
import -window root "$out/main-window-rows.png"
click main "${delete[@]}"
# With no row selected 删除 would only ask for one; the row of 10001 is gone.
wait_for has_records "$match" 1 || fail "删除 did not delete the selected player (was the row selected?)"
[[ $(int32_at "$match" 624) == 10002 ]] || fail "the player left is not 10002"
no_window_named "提示" || fail "删除 asked for a selected row"

# "第一轮胜出者" opens the round view over the main window; Esc closes it again.
click main 562 320
wait_for window_named "分轮查看" || fail "the round view did not open"
sleep 0.5
import -window root "$out/round-view.png"
xdotool key Escape
wait_for no_window_named "分轮查看" || fail "Esc did not close the round view"
[[ ! -f $program/status ]] || fail "closing the round view ended the program"

# Esc ends the program with status 0.
xdotool key Escape
wait_for test -f "$program/status" || fail "Esc did not end the program"
status=$(cat "$program/status")
[[ $status == 0 ]] || fail "exit status $status"
echo "tallvane.exe: $(stat -c %s "$exe") bytes"
echo "PASS"
