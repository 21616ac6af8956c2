import os
import subprocess
import time
import unittest

import dbus

from talvane_e2e import BINARY, AppTestCase, run


def notification_mock():
    """The session's mock notification server (python3-dbusmock), through its
    control interface."""
    server = dbus.SessionBus().get_object("org.freedesktop.Notifications",
                                          "/org/freedesktop/Notifications")
    return dbus.Interface(server, "org.freedesktop.DBus.Mock")


def notification_ids(calls):
    """The id the mock answered to each recorded Notify call: the replaced
    id, or the next of its own numbers, which start at 1 after a Reset."""
    ids, next_id = [], 1
    for _, args in calls:
        if args[1]:
            ids.append(int(args[1]))
        else:
            ids.append(next_id)
            next_id += 1
    return ids


class Runs(AppTestCase):
    def test_success_failure_and_stop(self):
        ok = self.write_script("ok.sh", "#!/bin/sh\necho first line\nsleep 1\necho second line\n")
        bad = self.write_script("bad.sh", "#!/bin/sh\necho broken >&2\nexit 3\n")
        slow = self.write_script("slow.sh", "#!/bin/sh\necho started slow\nexec sleep 60\n")
        for name, path in (("好脚本", ok), ("坏脚本", bad), ("慢脚本", slow)):
            self.app.add_entry(name, path)
        self.app.reload()

        self.app.card("好脚本").click()
        self.app.wait_card_text("好脚本", "运行中")
        self.app.wait_log_text("first line")
        self.app.wait_card_text("好脚本", "成功")
        self.app.wait_log_text("second line")
        self.app.wait_text("执行成功")
        # Streamed output and the result's tail are not both shown.
        self.assertEqual(self.app.log_text().count("first line"), 1, self.app.log_text())
        self.assertEqual(self.app.query("SELECT click_count FROM entries WHERE name = '好脚本'"),
                         [{"click_count": 1}])
        self.assertIn("1", self.app.card_text("好脚本"))

        self.app.card("坏脚本").click()
        self.app.wait_card_text("坏脚本", "失败")
        self.app.wait_text("exit status 3")  # the error toast
        self.app.wait_log_text("broken")
        border = self.app.card("坏脚本").value_of_css_property("border-top-color")
        self.assertNotEqual(border, self.app.card("好脚本").value_of_css_property("border-top-color"))

        self.app.card("慢脚本").click()
        self.app.wait_log_text("started slow")
        self.app.find_label("终止").click()
        self.app.wait_card_text("慢脚本", "已终止")
        self.app.wait_text("运行已终止")
        # The stop was on its way only while the run went.
        self.app.wait_for(lambda: "已终止" in self.app.log_text(), "the log never read 已终止")
        self.assertNotIn("正在终止进程…", self.app.log_text())
        self.assertIn("started slow", self.app.log_text())

    def test_the_web_engine_options_reach_the_page_process_and_not_the_runs(self):
        def web_process_environments():
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/comm" % pid) as handle:
                        if not handle.read().startswith("WebKitWebProces"):
                            continue
                    with open("/proc/%s/environ" % pid, "rb") as handle:
                        items = handle.read().decode(errors="replace").split("\0")
                except OSError:
                    continue
                if "TALVANE_DATA_DIR=" + self.app.data_dir in items:
                    yield items

        environments = list(web_process_environments())
        self.assertTrue(environments, "no web process of this window")
        for items in environments:
            self.assertIn("JSC_useDFGJIT=0", items)

        probe = self.write_script("env.sh", '#!/bin/sh\necho "engine option: [${JSC_useDFGJIT-none}]"\n')
        self.app.add_entry("环境", probe)
        self.app.reload()
        self.app.card("环境").click()
        self.app.wait_log_text("engine option: [none]")

    def test_a_run_started_on_the_command_line_shows_in_the_window_and_stops_from_it(self):
        slow = self.write_script("elsewhere.sh", "#!/bin/sh\necho started elsewhere\nexec sleep 60\n")
        self.app.add_entry("别处运行", slow)
        self.app.reload()
        env = dict(os.environ, TALVANE_DATA_DIR=self.data_dir, HOME=self.home, SHELL="no-login-shell")
        command = subprocess.Popen([BINARY, "run", "别处运行"], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        try:
            self.app.wait_card_text("别处运行", "运行中")
            # A click on a running card starts nothing; it shows the run's log.
            self.app.card("别处运行").click()
            self.app.find_label("终止").click()
            self.app.wait_card_text("别处运行", "已终止")
            output, _ = command.communicate(timeout=30)
        finally:
            if command.poll() is None:
                command.kill()
                command.wait()
        self.assertEqual(command.returncode, 130)
        self.assertEqual(output, "started elsewhere\n")
        records = self.app.query("SELECT status, origin FROM run_history ORDER BY id")
        self.assertEqual(records, [{"status": "stopped", "origin": "command"}])

    def test_a_long_log_is_shown_at_its_end_and_stays_where_the_user_scrolls(self):
        # Lines wider than the panel: off screen a line stands in as one row,
        # drawn it takes several, so the log's height changes as it is drawn.
        lines = "".join("line %05d %s\n" % (i, "0" * 400) for i in range(2000))
        text = self.write_script("long.txt", lines + "the last line\n", mode=0o644)
        long_log = self.write_script("long.sh", "#!/bin/sh\nexec cat '%s'\n" % text)
        self.app.add_entry("长日志", long_log)
        self.app.reload()
        self.app.card("长日志").click()
        self.app.wait_card_text("长日志", "成功")
        self.app.wait_log_text("the last line")

        log = "const pre = document.querySelector('section[aria-label=\"执行日志\"] pre'); const s = pre.parentElement;"
        js = lambda body: self.app.driver.execute_script(log + body)
        self.assertGreater(js("return pre.children.length;"), 5)
        self.app.wait_for(lambda: js("return s.scrollHeight - s.scrollTop - s.clientHeight;") <= 2,
                          "the log did not stay at its end")
        self.assertTrue(js("const box = s.getBoundingClientRect(), last = pre.lastElementChild.getBoundingClientRect();"
                           "return last.bottom > box.top && last.bottom <= box.bottom + 1;"))

        # Scrolled to the top, the log stays there while the blocks in view are
        # drawn: thirty frames, each a chance for following to pull it back.
        top = self.app.driver.execute_async_script(
            log + "const done = arguments[arguments.length - 1];"
            "s.scrollTop = 0;"
            "let frames = 30;"
            "const step = () => (--frames > 0 ? requestAnimationFrame(step) : done(s.scrollTop));"
            "requestAnimationFrame(step);")
        self.assertEqual(top, 0)


class TerminalRuns(AppTestCase):
    def setUp(self):
        # A fake terminal emulator first on PATH records what it was asked to run.
        self.fake_bin = os.path.join(os.environ.get("TALVANE_SESSION_WORK", "/tmp"), "fake-bin-%d" % os.getpid())
        os.makedirs(self.fake_bin, exist_ok=True)
        self.record = os.path.join(self.fake_bin, "terminal-args")
        with open(os.path.join(self.fake_bin, "x-terminal-emulator"), "w") as handle:
            handle.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" > %s\n" % self.record)
        os.chmod(os.path.join(self.fake_bin, "x-terminal-emulator"), 0o755)
        self.extra_env = {"PATH": self.fake_bin + ":" + os.environ["PATH"]}
        super().setUp()

    def test_terminal_entry_hands_the_line_to_the_emulator(self):
        script = self.write_script("visible.sh", "#!/bin/sh\necho visible\n")
        self.app.add_entry("终端脚本", script, show_terminal=True)
        self.app.reload()
        self.app.card("终端脚本").click()
        self.app.wait_text("已在终端中启动")
        self.app.wait_log_text("已在系统终端中启动，后续输出请在终端窗口中查看。")
        # What is known: the window opened; the program in it is not watched.
        self.app.wait_card_text("终端脚本", "已在终端中打开")
        self.assertNotIn("成功", self.app.card_text("终端脚本"))
        self.assertIn("已在终端中打开", self.app.log_text())
        self.app.wait_for(lambda: os.path.exists(self.record), "the emulator was not started")
        with open(self.record, encoding="utf-8") as handle:
            recorded = handle.read()
        self.assertIn(script, recorded)
        self.assertIn("进程已结束，退出码：", recorded)
        # The window is titled with the entry's name.
        self.assertTrue(recorded.startswith("-T\n终端脚本\n-e\n"), recorded)


def shown_windows():
    """Every mapped X window (a popup menu included, which has no title)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""],
                           capture_output=True, text=True)
    return set(found.stdout.split())


class PageAndEngine(AppTestCase):
    def right_click(self, element):
        """A right click at the element's middle, through X (as a person clicks)."""
        window = self.app.main_window()
        rect = self.app.driver.execute_script(
            "const r = arguments[0].getBoundingClientRect();"
            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];", element)
        subprocess.run(["xdotool", "mousemove", "--window", window, str(rect[0]), str(rect[1])],
                       check=True, timeout=30)
        subprocess.run(["xdotool", "mousedown", "3"], check=True, timeout=30)
        subprocess.run(["xdotool", "mouseup", "3"], check=True, timeout=30)

    def new_windows_after_right_click(self, element, before):
        self.right_click(element)
        time.sleep(1.0)
        return shown_windows() - before

    def test_a_right_click_opens_no_engine_menu_but_a_text_field_keeps_its_own(self):
        script = self.write_script("say.sh", "#!/bin/sh\necho some output\n")
        self.app.add_entry("说话", script)
        self.app.reload()
        self.app.card("说话").click()
        self.app.wait_card_text("说话", "成功")
        before = shown_windows()
        for label, element in (("the page", self.app.find_text("全部入口")),
                               ("a card", self.app.card("说话")),
                               ("the log", self.app.find_label("日志内容"))):
            self.assertEqual(self.new_windows_after_right_click(element, before), set(), label)
        # The check sees a menu when there is one: a text field's editing menu.
        field = self.app.find_label("搜索名称、路径或参数")
        field.click()
        menu = self.new_windows_after_right_click(field, before)
        self.assertNotEqual(menu, set(), "a text field lost its editing menu")
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=30)
        self.app.wait_for(lambda: not (shown_windows() - before), "the field's menu did not close")
        # Nothing reloaded the page meanwhile: its run log is still there.
        self.assertIn("some output", self.app.log_text())

    def test_a_reload_while_a_run_goes_brings_back_its_card_log_and_stop(self):
        script = self.write_script(
            "ticks.sh", "#!/bin/sh\ni=0\nwhile true; do echo \"tick $i\"; i=$((i+1)); sleep 0.1; done\n")
        self.app.add_entry("计时", script)
        self.app.reload()
        self.app.card("计时").click()
        self.app.wait_card_text("计时", "运行中")
        self.app.wait_log_text("tick 5")

        self.app.driver.execute_script("location.reload()")
        self.app.wait_for(lambda: self.app.page_ready(), "the page did not reload")
        self.app.wait_loaded()
        # At once running again, with what it printed before the reload.
        self.app.wait_card_text("计时", "运行中", timeout=5)
        self.app.card("计时").click()  # shows its log; a running entry is not started again
        self.app.wait_log_text("tick 1\n")
        self.app.wait_log_text("tick 40")
        log = self.app.log_text()
        for line in ("tick 1", "tick 5", "tick 20"):
            self.assertEqual(log.count(line + "\n"), 1, "%s: %s" % (line, log))

        self.app.find_label("终止").click()
        self.app.wait_card_text("计时", "已终止")
        self.app.wait_for(lambda: self.app.query(
            "SELECT status FROM run_history WHERE entry_name = '计时'") == [{"status": "stopped"}],
            "the run was not recorded as stopped")
        self.assertEqual(self.app.query("SELECT click_count FROM entries WHERE name = '计时'"),
                         [{"click_count": 1}])


class Notifications(AppTestCase):
    def test_a_run_ending_out_of_sight_is_notified_and_its_click_shows_the_log(self):
        # The mock's numbering and its record of calls start afresh together.
        server = notification_mock()
        server.Reset()
        server.ClearCalls()
        # The run ends only once the test has seen the window hidden.
        go = os.path.join(self.home, "go")
        script = self.write_script(
            "later.sh", "#!/bin/sh\nwhile [ ! -e '%s' ]; do sleep 0.05; done\necho done later\n" % go)
        self.app.add_entry("后台任务", script)
        self.app.reload()
        self.app.card("后台任务").click()
        self.app.wait_card_text("后台任务", "运行中")

        def window_shown():
            state = run("xprop", "-id", window, "_NET_WM_STATE").stdout
            return "_NET_WM_STATE_HIDDEN" not in state

        window = self.app.main_window()
        def minimised():
            if window_shown():
                subprocess.run(["xdotool", "windowminimize", window], timeout=30)
                time.sleep(0.5)
            return not window_shown()

        self.app.wait_for(minimised, "the window did not minimise")
        # The program decides from its own view of the window, which follows
        # X's a moment later: wait until the page, which learns of it through
        # the program, no longer counts as in front.
        self.app.wait_for(
            lambda: self.app.driver.execute_script(
                "return document.visibilityState === 'hidden' || !document.hasFocus();"),
            "the program never saw the window out of sight")
        with open(go, "w", encoding="utf-8"):
            pass

        def notified():
            calls = server.GetMethodCalls("Notify")
            for call, notification_id in zip(calls, notification_ids(calls)):
                if str(call[1][3]) == "任务执行成功":
                    return str(call[1][4]), notification_id
            return None

        body, notification_id = self.app.wait_for(notified, "no notification was posted",
                                                  timeout=30)
        self.assertIn("后台任务\n已完成，用时", body)

        # A click on the notification brings the window back with this run's log.
        server.EmitSignal("org.freedesktop.Notifications", "ActionInvoked", "us",
                          [dbus.UInt32(notification_id), "default"])

        self.app.wait_for(window_shown, "the window did not come back")
        self.app.wait_log_text("done later")


if __name__ == "__main__":
    unittest.main()
