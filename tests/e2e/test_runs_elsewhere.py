"""Runs of `talvane run` (a timer's, with --scheduled) while the window is open:
a run far shorter than the window's look at the run locks still shows on its
card and is notified out of sight, by the window alone; and the window started
with --show-log (a click on the notification of a scheduled run that failed
while no window ran) shows the entry's last run."""

import os
import subprocess
import time
import unittest

import dbus

from talvane_e2e import BINARY, AppTestCase, TalvaneApp, run
from test_runs import notification_ids, notification_mock


class RunsElsewhere(AppTestCase):
    def run_elsewhere(self, *args):
        env = dict(os.environ, TALVANE_DATA_DIR=self.data_dir, HOME=self.home)
        return subprocess.run([BINARY, "run"] + list(args), env=env, capture_output=True,
                              timeout=60).returncode

    def test_a_short_scheduled_run_that_fails_shows_and_the_window_alone_notifies(self):
        server = notification_mock()
        server.Reset()
        server.ClearCalls()
        script = self.write_script("fails.sh", "#!/bin/sh\necho half done\nexit 5\n")
        self.app.add_entry("夜间备份", script)
        entry_id = self.app.query("SELECT id FROM entries WHERE name = '夜间备份'")[0]["id"]
        self.app.reload()

        window = self.app.main_window()

        def window_shown():
            return "_NET_WM_STATE_HIDDEN" not in run("xprop", "-id", window, "_NET_WM_STATE").stdout

        def minimised():
            if window_shown():
                subprocess.run(["xdotool", "windowminimize", window], timeout=30)
                time.sleep(0.5)
            return not window_shown()

        self.app.wait_for(minimised, "the window did not minimise")
        self.app.wait_for(
            lambda: self.app.driver.execute_script(
                "return document.visibilityState === 'hidden' || !document.hasFocus();"),
            "the program never saw the window out of sight")

        # Over in a few milliseconds, between two looks at the locks.
        self.assertEqual(self.run_elsewhere("--scheduled", str(entry_id)), 5)
        self.app.wait_card_text("夜间备份", "失败")

        def failures():
            calls = server.GetMethodCalls("Notify")
            return [(str(call[1][4]), notification_id)
                    for call, notification_id in zip(calls, notification_ids(calls))
                    if str(call[1][3]) == "任务执行失败"]

        found = self.app.wait_for(failures, "no notification was posted", timeout=30)
        # The command saw the window and left the notification to it: one.
        self.assertEqual(len(found), 1)
        self.assertEqual(found[0][0], "夜间备份\n退出码 5。点击查看错误信息和执行日志。")
        self.assertEqual(self.app.query("SELECT origin, status FROM run_history"),
                         [{"origin": "schedule", "status": "failed"}])

        # Its click brings the window back with that run's log.
        server.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                          [dbus.UInt32(found[0][1]), "default"])
        self.app.wait_for(window_shown, "the window did not come back")
        self.app.wait_log_text("half done")

    def test_with_no_window_the_command_notifies_and_show_log_opens_the_last_run(self):
        server = notification_mock()
        server.Reset()
        server.ClearCalls()
        script = self.write_script("fails.sh", "#!/bin/sh\necho the last output\nexit 5\n")
        self.app.add_entry("夜间备份", script)
        entry_id = self.app.query("SELECT id FROM entries WHERE name = '夜间备份'")[0]["id"]
        self.app.quit()

        # No window: the command posts the notification itself and waits
        # for a click until it is dismissed.
        env = dict(os.environ, TALVANE_DATA_DIR=self.data_dir, HOME=self.home)
        env.pop("INVOCATION_ID", None)  # as from a terminal, not as a systemd unit
        command = subprocess.Popen([BINARY, "run", "--scheduled", str(entry_id)], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            posted = self.app.wait_for(lambda: server.GetMethodCalls("Notify"),
                                       "the command posted no notification", timeout=30)
            self.assertEqual(str(posted[0][1][3]), "任务执行失败")
            self.assertIsNone(command.poll())
            server.EmitSignal("org.freedesktop.Notifications", "NotificationClosed", "uu",
                              [dbus.UInt32(1), dbus.UInt32(2)])
            self.assertEqual(command.wait(timeout=30), 5)
        finally:
            if command.poll() is None:
                command.kill()
                command.wait()

        self.app = TalvaneApp(self.data_dir, self.home, args=["--show-log", str(entry_id)]).start()
        self.app.wait_log_text("历史记录 · ")
        log = self.app.log_text()
        self.assertIn("the last output", log)
        self.assertIn("定时", log)
        self.assertIn("执行失败", log)


if __name__ == "__main__":
    unittest.main()
