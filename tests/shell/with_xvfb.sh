#!/bin/sh
# Runs a command on a private X server: Xvfb on a display number it picks
# itself (no race between tests running in parallel), and with --wm an
# openbox window manager, so that focus and minimising behave. The command
# also gets a private session bus (dbus-run-session): nothing reaches the
# caller's desktop, and no bus is autolaunched that would outlive the test.
# The bus starts none of the machine's D-Bus services
# (tests/support/test-session-bus.conf): only the command's own peers answer.
# Usage: with_xvfb.sh [--wm] command [args...]
set -eu

wm=no
if [ "${1:-}" = "--wm" ]; then
    wm=yes
    shift
fi

dir=$(mktemp -d)
xpid=""
wmpid=""
cleanup() {
    [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xpid=$!
while [ ! -s "$dir/display" ]; do
    if ! kill -0 "$xpid" 2>/dev/null; then
        cat "$dir/xvfb.log" >&2
        echo "with_xvfb: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$(head -n1 "$dir/display")"
export DISPLAY
# No desktop session of the caller may leak in; no accessibility bus.
unset WAYLAND_DISPLAY
NO_AT_BRIDGE=1
export NO_AT_BRIDGE

if [ "$wm" = yes ]; then
    openbox --sm-disable >"$dir/openbox.log" 2>&1 &
    wmpid=$!
    # openbox is up once it owns the WM selection of screen 0.
    i=0
    while ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
        i=$((i + 1))
        if [ "$i" -gt 200 ]; then
            echo "with_xvfb: openbox did not start" >&2
            exit 1
        fi
        sleep 0.05
    done
fi

status=0
bus_config="$(cd "$(dirname "$0")/../support" && pwd)/test-session-bus.conf"
dbus-run-session --config-file="$bus_config" -- "$@" || status=$?
exit "$status"
