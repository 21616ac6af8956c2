#!/bin/sh
# Runs a test program on a private D-Bus session bus of its own, so tests can
# own names and mock services without touching the user's session. Without
# dbus-run-session the program runs as is and its D-Bus tests skip.
if command -v dbus-run-session >/dev/null 2>&1; then
    TALVANE_PRIVATE_BUS=1
    export TALVANE_PRIVATE_BUS
    exec dbus-run-session -- "$@"
fi
exec "$@"
