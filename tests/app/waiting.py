"""Polling shared by the application's tests."""

import time


def wait_until(predicate, what, limit=60):
    """Polls predicate until it answers something true and returns that (a
    guard against a hang, not a timing check)."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"gave up waiting for {what}")
