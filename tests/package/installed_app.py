"""The installed talvane from outside: its window, the desktop's view of it
(class, icon) and the catalogue the page shows, read through the
accessibility tree (AT-SPI) that WebKitGTK exposes for the page.

Usage: /usr/bin/python3 installed_app.py <data folder> <group name>
Run by tests/package/run under with_xvfb.sh --wm (private X server, window
manager and session bus). The data folder holds a catalogue with the group.
"""

import os
import subprocess
import sys
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from waiting import wait_until  # noqa: E402

BINARY = "/usr/bin/talvane"
APP_ID = "org.talvane.Talvane"
DATA_DIR, GROUP = sys.argv.pop(1), sys.argv.pop(1)


def run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=60)


def page_texts():
    """The accessible names in the application's page."""
    found = set()

    def walk(node, depth):
        if depth > 80:
            return
        try:
            name = node.get_name()
            if name:
                found.add(name)
            count = node.get_child_count()
        except gi.repository.GLib.Error:
            return
        for i in range(count):
            child = node.get_child_at_index(i)
            if child is not None:
                walk(child, depth + 1)

    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == "talvane":
            walk(app, 0)
    return found


class InstalledApp(unittest.TestCase):
    def test_the_installed_program_shows_its_window_and_the_catalogue(self):
        # The page's accessibility tree goes over the session's AT-SPI bus.
        # The test's private bus starts no service of the machine: the test
        # starts the accessibility bus itself, as a desktop session does.
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(launcher.wait)
        self.addCleanup(launcher.kill)
        subprocess.run(["gdbus", "wait", "--session", "--timeout", "20", "org.a11y.Bus"],
                       check=True, timeout=30)
        env = {k: v for k, v in os.environ.items() if k != "NO_AT_BRIDGE"}
        env["TALVANE_DATA_DIR"] = DATA_DIR
        process = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)

        def stop():
            if process.poll() is None:
                process.kill()
            process.communicate()

        self.addCleanup(stop)

        window = wait_until(lambda: run(["xdotool", "search", "--onlyvisible", "--pid",
                                         str(process.pid), "--name", "^Talvane$"]).stdout.split(),
                            "the main window")[0]
        wait_until(lambda: "IsViewable" in run(["xwininfo", "-id", window]).stdout, "mapping")
        # The class the desktop file's StartupWMClass names, and the icon
        # found in the hicolor theme by the application id.
        self.assertEqual(run(["xprop", "-id", window, "WM_CLASS"]).stdout.split(" = ")[1].strip(),
                         f'"talvane", "{APP_ID}"')
        icon = run(["xprop", "-id", window, "-notype", "_NET_WM_ICON"]).stdout
        self.assertTrue("Icon (32 x 32)" in icon, icon.splitlines()[0])

        # The page shows the catalogue: the group written beforehand by the
        # installed talvane-headless, and the default groups of a new one.
        def shows(texts, name):
            return any(name in text for text in texts)

        texts = wait_until(lambda: (lambda t: t if shows(t, GROUP) else None)(page_texts()),
                           "the catalogue in the page")
        for name in ("全部入口", "开发", "服务器", "日常工具"):
            self.assertTrue(shows(texts, name), (name, texts))

        # Closing the window ends the program normally.
        run(["wmctrl", "-i", "-c", window])
        _, stderr = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, stderr)


if __name__ == "__main__":
    unittest.main()
