#!/bin/sh
# Runs a test program on a private D-Bus session bus of its own, so tests can
# own names and mock services without touching the user's session. The bus
# starts none of the machine's D-Bus services (tests/support/test-session-bus.conf):
# only the peers a test starts answer on it. Without dbus-run-session (package
# dbus-daemon) it fails: the tests must not run against no bus, or against the
# caller's.
if ! command -v dbus-run-session >/dev/null 2>&1; then
    echo "dbus_test_wrapper: dbus-run-session is missing (install dbus-daemon)" >&2
    exit 1
fi
TALVANE_PRIVATE_BUS=1
export TALVANE_PRIVATE_BUS
exec dbus-run-session --config-file="$(cd "$(dirname "$0")/../support" && pwd)/test-session-bus.conf" \
    -- "$@"
