"""Quitting while runs go: closing the window asks first (the page's own
confirmation), a termination signal does not; either way every run is
stopped, its whole process group, and recorded before the program ends.
Deleting a group whose entry runs says so, and stops the run first."""

import os
import signal
import unittest

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from talvane_e2e import AppTestCase, run


def process_state(pid):
    """(state letter, process group) of a process; None once it is gone."""
    try:
        with open("/proc/%s/stat" % pid) as handle:
            fields = handle.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None
    return fields[0], int(fields[2])


def group_alive(pgid):
    """Whether a live process (not a zombie) of the process group remains."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        state = process_state(pid)
        if state is not None and state[1] == pgid and state[0] != "Z":
            return True
    return False


def gone(pid):
    """True once the process has ended (a zombie counts as ended)."""
    state = process_state(pid)
    return state is None or state[0] == "Z"


def read_pid(path):
    try:
        with open(path) as handle:
            return int(handle.read().strip() or 0)
    except FileNotFoundError:
        return 0


class Quitting(AppTestCase):
    def start_runs(self, *names):
        """Entries whose runs write their pid (= their process group), start a
        background job and wait; each started from its card. Answers the
        process groups by name."""
        for name in names:
            pid_file = os.path.join(self.home, name + ".pid")
            script = self.write_script(
                name + ".sh", "#!/bin/sh\necho $$ > '%s'\n(sleep 120) &\nsleep 120\n" % pid_file)
            self.app.add_entry(name, script)
        self.app.reload()
        groups = {}
        for name in names:
            self.app.card(name).click()
            self.app.wait_card_text(name, "运行中")
            pid_file = os.path.join(self.home, name + ".pid")
            groups[name] = self.app.wait_for(lambda: read_pid(pid_file), "%s did not start" % name)
            self.assertTrue(group_alive(groups[name]))
        return groups

    def records(self):
        return self.app.query(
            "SELECT entry_name, status FROM run_history ORDER BY entry_name")

    def quit_dialog(self):
        return self.app.wait_for(
            lambda: self.app.visible(self.app.driver.find_elements(By.CSS_SELECTOR, "[role=dialog]")),
            "no dialog asked before closing")

    def test_closing_the_window_with_runs_going_asks_then_stops_and_records_them(self):
        groups = self.start_runs("watcher", "server")
        program = self.app.program_pid()

        run("wmctrl", "-i", "-c", self.app.main_window())
        dialog = self.quit_dialog()
        text = dialog.get_attribute("innerText")
        self.assertIn("有 2 个入口正在运行", text)
        self.assertIn("watcher", text)
        self.assertIn("server", text)
        self.assertIn("终止并退出", text)

        # 取消: the window stays, the runs go on.
        dialog.find_element(By.XPATH, ".//button[normalize-space(.)='取消']").click()
        self.app.wait_for(lambda: not self.app.visible(
            self.app.driver.find_elements(By.CSS_SELECTOR, "[role=dialog]")), "the dialog stayed")
        self.assertFalse(gone(program))
        self.app.main_window()
        for name, pgid in groups.items():
            self.assertTrue(group_alive(pgid), name)
            self.assertIn("运行中", self.app.card_text(name))
        self.assertEqual(self.records(), [])

        # 终止并退出: every run stopped and recorded, then the program ends.
        run("wmctrl", "-i", "-c", self.app.main_window())
        dialog = self.quit_dialog()
        confirm = dialog.find_element(By.XPATH, ".//button[normalize-space(.)='终止并退出']")
        try:
            confirm.click()
        except WebDriverException:
            pass  # the window may go before the click is answered
        self.app.wait_for(lambda: gone(program), "the program did not end", timeout=30)
        self.app.ended()
        for name, pgid in groups.items():
            self.assertFalse(group_alive(pgid), name)
        self.assertEqual(self.records(), [{"entry_name": "server", "status": "stopped"},
                                          {"entry_name": "watcher", "status": "stopped"}])

    def test_a_termination_signal_stops_and_records_the_runs_without_asking(self):
        groups = self.start_runs("watcher", "server")
        program = self.app.program_pid()
        os.kill(program, signal.SIGTERM)
        self.app.wait_for(lambda: gone(program), "the program did not end", timeout=30)
        self.app.ended()
        for name, pgid in groups.items():
            self.assertFalse(group_alive(pgid), name)
        self.assertEqual(self.records(), [{"entry_name": "server", "status": "stopped"},
                                          {"entry_name": "watcher", "status": "stopped"}])

    def test_deleting_a_group_whose_entry_runs_says_so_and_stops_the_run_first(self):
        groups = self.start_runs("watcher")
        self.app.add_entry("idle", "/bin/true")
        self.app.reload()
        self.app.wait_card_text("watcher", "运行中")
        self.app.driver.execute_script(
            "document.querySelector('nav button[aria-label=\"开发\"]').focus()")
        ActionChains(self.app.driver).key_down(Keys.SHIFT).send_keys(Keys.F10).key_up(Keys.SHIFT).perform()
        self.app.click_text("删除分组", "*[@role='menuitem']")
        dialog = self.app.wait_for(
            lambda: self.app.visible(self.app.driver.find_elements(By.CSS_SELECTOR, "[role=dialog]")),
            "no confirmation")
        self.assertIn("该分组包含 2 个入口，其中 1 个正在运行：watcher。删除会先终止它们。",
                      dialog.get_attribute("innerText"))
        dialog.find_element(By.XPATH, ".//button[normalize-space(.)='删除']").click()
        self.app.wait_for(lambda: "watcher" not in self.app.card_names(), "the card stayed")
        self.assertFalse(group_alive(groups["watcher"]))
        self.assertEqual(self.app.query("SELECT COUNT(*) AS n FROM entries"), [{"n": 0}])
        # The run ended and was written before its entry went, and its record
        # with it: nothing failed to write.
        self.assertEqual(self.records(), [])
        # The program's standard error reaches the driver's log.
        with open(os.path.join(os.path.dirname(self.app.data_dir), "webdriver.log"),
                  errors="replace") as log:
            self.assertNotIn("FOREIGN KEY", log.read())


if __name__ == "__main__":
    unittest.main()
