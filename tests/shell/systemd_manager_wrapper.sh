#!/bin/sh
# Runs a test program beside a systemd user manager of its own: a private
# runtime folder (where `systemctl --user` finds the manager), configuration
# folder (where the units go) and home, all removed when the program ends.
# When the manager is up, TALVANE_USER_MANAGER names its runtime folder;
# when none could start, the program runs without it and says so (skipped,
# or failed under CI). Listing the tests needs no manager.
case " $* " in
*" --gtest_list_tests "*) exec "$@" ;;
esac
systemd=/lib/systemd/systemd
home=$(mktemp -d) || exit 1
mkdir -m 700 "$home/run"
mkdir "$home/config"
HOME=$home XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config
export HOME XDG_RUNTIME_DIR XDG_CONFIG_HOME
unset DBUS_SESSION_BUS_ADDRESS TALVANE_USER_MANAGER
manager=

stop() {
    if [ -n "$manager" ]; then
        # The manager stops its units and exits on SIGTERM.
        kill -TERM "$manager" 2>/dev/null
        wait "$manager" 2>/dev/null
        manager=
    fi
    rm -rf "$home"
}
trap 'stop; exit 129' HUP
trap 'stop; exit 130' INT
trap 'stop; exit 143' TERM

# The manager gets only the variables it needs (not the sanitizers' or the
# test's). A user manager starts only where /run/systemd/system exists (a
# machine booted with systemd); elsewhere (a container) it gets one on a
# tmpfs in a mount namespace of its own, and the machine's /run stays as it
# is. Every step execs, so $! is the manager's own process.
start_manager() {
    set -- env -i HOME="$HOME" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
        XDG_CONFIG_HOME="$XDG_CONFIG_HOME"
    if [ -d /run/systemd/system ]; then
        exec "$@" "$systemd" --user
    fi
    exec "$@" unshare --mount --propagation private /bin/sh -c '
        if [ -d /run/systemd ]; then top=/run/systemd; else top=/run; fi
        mount -t tmpfs -o mode=755 tmpfs "$top" || exit 1
        mkdir -p /run/systemd/system || exit 1
        exec "$0" --user' "$systemd"
}

if [ -x "$systemd" ] && command -v systemctl >/dev/null 2>&1 &&
    command -v unshare >/dev/null 2>&1; then
    start_manager >"$home/manager.log" 2>&1 &
    manager=$!
    tries=0
    while [ ! -S "$XDG_RUNTIME_DIR/systemd/private" ] && kill -0 "$manager" 2>/dev/null &&
        [ $tries -lt 300 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    if [ -S "$XDG_RUNTIME_DIR/systemd/private" ] && kill -0 "$manager" 2>/dev/null; then
        # Until its start-up jobs are done ("degraded" where a unit of the
        # machine's fails here is up all the same).
        timeout 60 systemctl --user is-system-running --wait >/dev/null 2>&1
        TALVANE_USER_MANAGER=$XDG_RUNTIME_DIR
        export TALVANE_USER_MANAGER
    else
        echo "systemd_manager_wrapper: no systemd user manager came up:" >&2
        cat "$home/manager.log" >&2
        kill -KILL "$manager" 2>/dev/null
        wait "$manager" 2>/dev/null
        manager=
    fi
else
    echo "systemd_manager_wrapper: systemd, systemctl or unshare is not installed" >&2
fi
"$@"
status=$?
stop
exit $status
