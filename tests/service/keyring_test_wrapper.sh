#!/bin/sh
# Runs a test program with a real Secret Service of its own: a private D-Bus
# session bus (dbus-run-session) with gnome-keyring-daemon on it, unlocked,
# its keyrings in a temporary home. The bus starts none of the machine's D-Bus
# services (tests/support/test-session-bus.conf): the keyring is started here,
# explicitly. The daemon is stopped and the home removed when the program
# ends. Without the tools it fails: the tests must not run against the
# caller's keyring.
if [ -z "${TALVANE_KEYRING_BUS:-}" ]; then
    for tool in dbus-run-session gnome-keyring-daemon gdbus; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "keyring_test_wrapper: $tool is missing (install dbus-daemon, gnome-keyring)" >&2
            exit 1
        fi
    done
    TALVANE_KEYRING_BUS=1 exec dbus-run-session \
        --config-file="$(cd "$(dirname "$0")/../support" && pwd)/test-session-bus.conf" -- "$0" "$@"
fi
home=$(mktemp -d) || exit 1
mkdir -m 700 "$home/run"
HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR
TALVANE_PRIVATE_BUS=1
export TALVANE_PRIVATE_BUS
# Under ThreadSanitizer the programs the test starts (the headless driver)
# need the same suppressions as the test itself; without it the option is unused.
TSAN_OPTIONS="${TSAN_OPTIONS:-} suppressions=$(cd "$(dirname "$0")" && pwd)/keyring_tsan.supp"
export TSAN_OPTIONS
printf 'talvane-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>"$home/keyring.log" &
keyring=$!
if ! gdbus wait --session --timeout 30 org.freedesktop.secrets; then
    echo "keyring_test_wrapper: the keyring did not come up:" >&2
    cat "$home/keyring.log" >&2
    kill "$keyring" 2>/dev/null
    rm -rf "$home"
    exit 1
fi
"$@"
status=$?
kill "$keyring" 2>/dev/null
wait "$keyring" 2>/dev/null
rm -rf "$home"
exit $status
