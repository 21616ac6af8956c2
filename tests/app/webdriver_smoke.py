"""Smoke test of the automation build: WebKitWebDriver starts talvane, reads the
page's title, calls GetState through the page's bridge, and ends the session,
which closes the window and ends the program. A second test follows one
background run from the page through the service's events to a completion
notification (python3-dbusmock's notification daemon) and its click.

Usage: /usr/bin/python3 webdriver_smoke.py <talvane binary>
Needs an X display (with_xvfb.sh --wm) and a session bus (dbus-run-session).
"""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

import dbus
from selenium import webdriver
from selenium.webdriver.support.ui import WebDriverWait
from selenium.webdriver.webkitgtk.options import Options

from waiting import main, wait_until

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else ""

# Calls one service method through the page's script message handler, the
# way the page's bridge module does, and hands back {value} or {error}.
CALL_SCRIPT = """
const done = arguments[arguments.length - 1];
const [method, args] = [arguments[0], arguments[1]];
let hash = 0x811c9dc5;
for (const byte of new TextEncoder().encode("talvane.LauncherService." + method)) {
  hash ^= byte;
  hash = Math.imul(hash, 0x01000193);
}
window.webkit.messageHandlers.talvane.postMessage({id: hash >>> 0, args})
  .then((value) => done({value}), (error) => done({error: String(error.message)}));
"""


def processes_using(data_dir):
    """Pids of talvane processes started with this data folder."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read().split(b"\0")
            exe = os.readlink(f"/proc/{pid}/exe")
        except OSError:
            continue
        if os.path.basename(exe) == "talvane" and f"TALVANE_DATA_DIR={data_dir}".encode() in environ:
            pids.append(int(pid))
    return pids


def start_session(data_dir):
    # WebKitWebDriver hands its own environment to the program.
    os.environ["TALVANE_DATA_DIR"] = data_dir
    options = Options()
    options.binary_location = BINARY
    options.set_capability("browserName", "Talvane")
    driver = webdriver.WebKitGTK(executable_path="WebKitWebDriver", options=options)
    try:
        WebDriverWait(driver, 60).until(lambda d: d.title == "Talvane")
    except BaseException:
        driver.quit()
        raise
    return driver


def wait_for_exit(data_dir):
    deadline = time.monotonic() + 30
    while processes_using(data_dir) and time.monotonic() < deadline:
        time.sleep(0.1)
    return processes_using(data_dir)


# Wraps the page runtime's dispatcher so that the test sees every event batch.
RECORD_EVENTS_SCRIPT = """
const original = window.__talvane.dispatch;
window.__seen = [];
window.__talvane.dispatch = (batch) => { window.__seen.push(...batch); original(batch); };
"""


def gdbus(*args):
    return subprocess.run(["gdbus", "call", "--session", *args], capture_output=True, text=True,
                          timeout=30)


def notification_mock():
    """The mock notification server's control interface."""
    server = dbus.SessionBus().get_object("org.freedesktop.Notifications",
                                          "/org/freedesktop/Notifications")
    return dbus.Interface(server, "org.freedesktop.DBus.Mock")


def notification_ids(calls):
    """The id the mock answered to each recorded Notify call: the replaced
    id, or the next of its own numbers, which start at 1."""
    ids, next_id = [], 1
    for _, args in calls:
        if args[1]:
            ids.append(int(args[1]))
        else:
            ids.append(next_id)
            next_id += 1
    return ids


def main_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Talvane$"],
                           capture_output=True, text=True, timeout=30).stdout.split()
    return found[0] if found else None


def window_hidden(window):
    state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True,
                           text=True, timeout=30).stdout
    return "_NET_WM_STATE_HIDDEN" in state


class WebDriverSmoke(unittest.TestCase):
    def test_title_and_get_state_through_the_page(self):
        self.assertTrue(os.access(BINARY, os.X_OK), f"no binary at {BINARY!r}")
        with tempfile.TemporaryDirectory() as data_dir:
            driver = start_session(data_dir)
            try:
                self.assertTrue(driver.current_url.startswith("app://localhost/"))

                answer = driver.execute_async_script(CALL_SCRIPT, "GetState", [])
                self.assertNotIn("error", answer)
                state = answer["value"]
                names = [group["name"] for group in state["groups"]]
                self.assertGreater(len(names), 0)
                self.assertIsInstance(state["entries"], list)

                # A service error rejects the page's promise with its text.
                answer = driver.execute_async_script(CALL_SCRIPT, "DeleteGroup", ["x"])
                self.assertTrue(answer["error"].startswith("参数格式不正确"), answer)

                driver.execute_script("localStorage.setItem('talvane-smoke', '保留')")
            finally:
                driver.quit()

            # Ending the session closed the view, which quits the program.
            self.assertEqual(wait_for_exit(data_dir), [])
            self.assertTrue(os.path.exists(os.path.join(data_dir, "talvane.db")))
            self.assertTrue(os.path.isdir(os.path.join(data_dir, "webkit")))

            # Local storage lives in the data folder and survives a restart.
            driver = start_session(data_dir)
            try:
                kept = driver.execute_script("return localStorage.getItem('talvane-smoke')")
            finally:
                driver.quit()
            self.assertEqual(kept, "保留")
            self.assertEqual(wait_for_exit(data_dir), [])


    def test_a_background_run_streams_events_and_its_notification_opens_the_log(self):
        daemon = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon", "-p",
             '{"capabilities": "actions body"}'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (daemon.terminate(), daemon.wait()))
        wait_until(lambda: "true" in gdbus("--dest", "org.freedesktop.DBus", "--object-path",
                                           "/org/freedesktop/DBus", "--method",
                                           "org.freedesktop.DBus.NameHasOwner",
                                           "org.freedesktop.Notifications").stdout,
                   "the notification daemon")

        with tempfile.TemporaryDirectory() as data_dir:
            script = os.path.join(data_dir, "hello.sh")
            with open(script, "w") as f:
                f.write("#!/bin/sh\necho hello from the run\necho warning >&2\n")
            os.chmod(script, 0o755)

            driver = start_session(data_dir)
            try:
                driver.execute_script(RECORD_EVENTS_SCRIPT)
                state = driver.execute_async_script(CALL_SCRIPT, "GetState", [])["value"]
                entry = driver.execute_async_script(CALL_SCRIPT, "CreateEntry", [{
                    "groupId": state["groups"][0]["id"], "name": "冒烟测试", "icon": "Terminal",
                    "scriptPath": script, "workingDirectory": "", "arguments": "",
                    "showTerminal": False}])
                self.assertNotIn("error", entry)
                entry_id = entry["value"]["id"]

                # Out of sight, so that the end of the run is notified.
                window = wait_until(main_window, "the main window")
                subprocess.run(["xdotool", "windowminimize", "--sync", window], timeout=30)
                wait_until(lambda: window_hidden(window), "minimising")

                result = driver.execute_async_script(CALL_SCRIPT, "ExecuteEntry", [entry_id])
                self.assertEqual(result["value"]["status"], "success", result)

                # The run's events reached the page, in order.
                def run_events():
                    seen = driver.execute_script("return window.__seen")
                    kinds = [e["data"]["kind"] for e in seen
                             if e["name"] == "execution:log" and e["data"]["entryId"] == entry_id]
                    return kinds if kinds and kinds[-1] == "finished" else None

                kinds = wait_until(run_events, "the run's events")
                self.assertEqual(kinds[0], "started")
                self.assertIn("output", kinds)
                output = "".join(e["data"]["text"] for e in driver.execute_script(
                    "return window.__seen") if e["name"] == "execution:log"
                    and e["data"]["kind"] == "output")
                self.assertIn("hello from the run", output)

                # The notification, and a click on it with the id the mock gave it.
                server = notification_mock()

                def notified():
                    calls = server.GetMethodCalls("Notify")
                    for call, notification_id in zip(calls, notification_ids(calls)):
                        if str(call[1][3]) == "任务执行成功":
                            return str(call[1][4]), notification_id
                    return None

                body, notification_id = wait_until(notified, "the completion notification")
                self.assertIn("冒烟测试\n已完成", body)
                server.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                                  [dbus.UInt32(notification_id), "default"])

                def open_log_events():
                    seen = driver.execute_script("return window.__seen")
                    return [e["data"] for e in seen if e["name"] == "execution:open-log"]

                self.assertEqual(wait_until(open_log_events, "execution:open-log"), [entry_id])
                wait_until(lambda: not window_hidden(window), "the window to come back")
            finally:
                driver.quit()
            self.assertEqual(wait_for_exit(data_dir), [])


if __name__ == "__main__":
    main()
