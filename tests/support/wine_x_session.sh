# Sourced by the tests that drive a Windows program under Wine on a private X server.
# The sourcing script sets `out` (its output folder) and WINEPREFIX first; with
# `fail_screenshot=1` a failure leaves the screen in $out/failure.png.

step_timeout=30
pids=()
fail() {
    echo "FAIL: $*" >&2
    if [[ -n ${fail_screenshot:-} && -n ${DISPLAY:-} ]]; then
        import -window root "$out/failure.png" 2>/dev/null && echo "screen: $out/failure.png" >&2
    fi
    exit 1
}
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    [[ -n ${wineserver_started:-} ]] && wineserver -k 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT

require_tools() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
}

# A private X server on a free display, then one wineserver for the whole run, with
# the prefix made before anything is timed.
start_x_and_wine() {
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    read -r -t "$step_timeout" -u "$displayfd" display || fail "Xvfb did not start"
    export DISPLAY=:$display
    mkdir -p "$WINEPREFIX"
    timeout 120 wine cmd /c exit >/dev/null 2>&1 || fail "wine does not start"
    wineserver -p 2>/dev/null && wineserver_started=1
    unmanaged_windows
}

# There is no window manager on the private X server: Wine is told so, and stops
# waiting up to a second for one whenever a window is shown or goes.
unmanaged_windows() {
    timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 ||
        fail "cannot tell Wine there is no window manager"
}

# Runs the command until it succeeds, for up to step_timeout seconds.
wait_for() {
    local deadline=$((SECONDS + step_timeout))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}
