"""The talvane program from outside: fatal start-up errors, the main window's
geometry, closing the window, a second launch.

Usage: /usr/bin/python3 app_test.py <talvane binary>
Needs an X display with a window manager (with_xvfb.sh --wm) and a session
bus (dbus-run-session), and xdotool, xprop, xwininfo, wmctrl.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

from waiting import main, wait_until

BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else ""
LOG_LINE = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.+)$")


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kwargs)


def windows_of(pid):
    found = run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^Talvane$"])
    return found.stdout.split()


def geometry(window):
    info = run(["xwininfo", "-id", window]).stdout
    fields = {}
    for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
        fields[key] = int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
    return fields


def screen_size():
    info = run(["xwininfo", "-root"]).stdout
    return (int(re.search(r"Width:\s+(\d+)", info).group(1)),
            int(re.search(r"Height:\s+(\d+)", info).group(1)))


class FatalStartup(unittest.TestCase):
    def run_fatal(self, env):
        result = run([BINARY], env=env)
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        match = LOG_LINE.match(lines[0])
        self.assertIsNotNone(match, lines[0])
        return match.group(1)

    def test_a_data_folder_that_cannot_be_made_ends_with_one_line_and_status_1(self):
        with tempfile.TemporaryDirectory() as tmp:
            blocker = os.path.join(tmp, "file")
            with open(blocker, "w") as f:
                f.write("not a folder")
            env = dict(os.environ, TALVANE_DATA_DIR=os.path.join(blocker, "data"))
            message = self.run_fatal(env)
            self.assertNotIn("\n", message)

    def test_no_display_ends_with_one_line_and_status_1(self):
        with tempfile.TemporaryDirectory() as tmp:
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            env["TALVANE_DATA_DIR"] = tmp
            self.assertEqual(self.run_fatal(env), "无法连接到图形显示（DISPLAY 未设置或不可用）")


class MainWindow(unittest.TestCase):
    def start(self, data_dir):
        env = dict(os.environ, TALVANE_DATA_DIR=data_dir)
        process = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)

        def stop():
            if process.poll() is None:
                process.kill()
            process.communicate()

        self.addCleanup(stop)
        window = wait_until(lambda: windows_of(process.pid), "the main window")[0]
        # Mapped and placed by the window manager.
        wait_until(lambda: "IsViewable" in run(["xwininfo", "-id", window]).stdout, "mapping")
        return process, window

    def test_window_geometry_close_quits_and_a_second_launch_raises_the_first(self):
        with tempfile.TemporaryDirectory() as data_dir:
            first, window = self.start(data_dir)
            g = geometry(window)
            self.assertEqual((g["Width"], g["Height"]), (1180, 760))
            width, height = screen_size()
            # Centred (the frame's title bar shifts the client area down a little).
            self.assertLessEqual(abs(g["Absolute upper-left X"] - (width - 1180) // 2), 2)
            self.assertLessEqual(abs(g["Absolute upper-left Y"] - (height - 760) // 2), 30)
            hints = run(["xprop", "-id", window, "WM_NORMAL_HINTS"]).stdout
            self.assertIn("program specified minimum size: 860 by 560", hints)
            self.assertEqual(run(["xprop", "-id", window, "WM_NAME"]).stdout.split(" = ")[1].strip(),
                             '"Talvane"')
            # The class the desktop file's StartupWMClass names: the application id.
            self.assertEqual(run(["xprop", "-id", window, "WM_CLASS"]).stdout.split(" = ")[1].strip(),
                             '"talvane", "org.talvane.Talvane"')

            # Smaller than the minimum: the window keeps the minimum.
            # (The window is wider than 860 before the resize: only 860 shows
            # that the resize has happened.)
            run(["xdotool", "windowsize", "--sync", window, "400", "300"])
            g = wait_until(lambda: (lambda g: g if g["Width"] == 860 else None)(geometry(window)),
                           "the resize")
            self.assertEqual((g["Width"], g["Height"]), (860, 560))

            # A second launch on the same data folder hands over to the first
            # and ends: one window.
            second = subprocess.run([BINARY], env=dict(os.environ, TALVANE_DATA_DIR=data_dir),
                                    capture_output=True, text=True, timeout=60)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertEqual(windows_of(first.pid), [window])

            # Closing the window ends its program normally.
            run(["wmctrl", "-i", "-c", window])
            _, stderr = first.communicate(timeout=60)
            self.assertEqual(first.returncode, 0, stderr)

    def test_termination_signals_close_the_window_and_end_cleanly(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory() as data_dir:
                process, _ = self.start(data_dir)
                process.send_signal(sig)
                _, stderr = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 0, stderr)
                # The database was closed: the last connection folds its log away.
                self.assertFalse(os.path.exists(os.path.join(data_dir, "talvane.db-wal")))


if __name__ == "__main__":
    main()
