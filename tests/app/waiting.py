"""Polling and the entry point shared by the application's tests."""

import sys
import time
import unittest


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


def main():
    """unittest.main(), except that a run in which no test ran fails (Python
    3.11 calls "Ran 0 tests" a success)."""
    result = unittest.main(module="__main__", exit=False).result
    if result.testsRun == 0:
        print("no test ran", file=sys.stderr)
    sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)
