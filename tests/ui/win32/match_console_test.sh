#!/usr/bin/env bash
# tallvane-match.exe as a cmd user meets it: run in a console (a pseudo-terminal, which
# Wine gives a console of its own) its output and its messages read as the characters
# they are, Chinese included; into a pipe the output stays UTF-8.
#
# usage: match_console_test.sh MATCH_EXE SCRIPT_EXE OUT_DIR WINE_PREFIX
set -uo pipefail

match_exe=$1
script_exe=$2
out=$3
export WINEPREFIX=$4 WINEDEBUG=-all
export LC_ALL=C.UTF-8 LANG=C.UTF-8

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v script >/dev/null || fail "script (util-linux) is not installed"
rm -rf "$out"
mkdir -p "$out/程序" "$out/空的"
out=$(cd "$out" && pwd)

# A program folder with the catalogue the program writes at its first start (its
# version check finds no server and says so; the catalogue is written all the same).
echo '# start only' >"$out/start.script"
timeout 60 wine "$script_exe" --dir "$(winepath -w "$out/程序")" --update-host 127.0.0.1:9 \
    "$(winepath -w "$out/start.script")" >/dev/null 2>&1 </dev/null
[[ -f $out/程序/lishibisai.edb ]] || fail "tallvane-script.exe wrote no catalogue"

# In a console: what `list` prints and what it tells on standard error.
in_console() { timeout 60 script -qec "stty cols 500; $*" /dev/null </dev/null | tr -d '\r'; }
listed=$(in_console wine "'$match_exe'" --dir "'$(winepath -w "$out/程序")'" list)
grep -q '2007年8月: 0 players' <<<"$listed" || fail "the console shows the list as: $listed"
told=$(in_console wine "'$match_exe'" --dir "'$(winepath -w "$out/空的")'" list)
grep -q '空的 holds no catalogue' <<<"$told" || fail "the console shows the message as: $told"

# Into a pipe: UTF-8 bytes, the same line.
piped=$(timeout 60 wine "$match_exe" --dir "$(winepath -w "$out/程序")" list </dev/null | tr -d '\r')
grep -q '^2007年8月: 0 players' <<<"$piped" || fail "the pipe gets: $piped"
echo PASS
