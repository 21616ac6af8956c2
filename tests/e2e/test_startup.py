import os
import signal
import subprocess
import tempfile
import time
import unittest

from selenium.webdriver.common.by import By

from talvane_e2e import BINARY, WORK, AppTestCase, TalvaneApp, visible_windows


class StartUp(AppTestCase):
    def test_first_start_shows_the_default_groups(self):
        self.assertEqual(self.app.driver.title, "Talvane")
        state = self.app.call("GetState")
        self.assertEqual([g["name"] for g in state["groups"]], ["开发", "服务器", "日常工具"])
        for name in ("开发", "服务器", "日常工具"):
            self.app.wait_text(name)
        rows = self.app.query("SELECT id, name FROM groups ORDER BY id")
        self.assertEqual([r["id"] for r in rows], [1, 2, 3])

    def start_again(self, *args, data_dir=None):
        env = dict(os.environ, TALVANE_DATA_DIR=data_dir or self.data_dir, HOME=self.home)
        return subprocess.Popen([BINARY, *args], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)

    @staticmethod
    def finished(process):
        output, _ = process.communicate(timeout=30)
        return process.returncode, output

    def palette_shown(self):
        return bool(self.app.visible(self.app.driver.find_elements(
            By.CSS_SELECTOR, "[role=dialog] [role=combobox][aria-label='查找入口']")))

    def test_a_second_start_on_the_same_data_raises_the_window_and_may_open_the_palette(self):
        self.assertEqual(len(visible_windows()), 1)
        self.assertEqual(self.finished(self.start_again()), (0, ""))
        self.assertEqual(len(visible_windows()), 1)
        self.assertFalse(self.palette_shown())

        self.assertEqual(self.finished(self.start_again("--palette")), (0, ""))
        self.app.wait_for(self.palette_shown, "the palette did not open")
        self.assertEqual(len(visible_windows()), 1)

        status, output = self.finished(self.start_again("--no-such-option"))
        self.assertEqual(status, 64)
        self.assertIn("usage: talvane", output)

    def test_a_first_start_with_palette_opens_it_once_the_page_shows(self):
        self.app.quit()
        self.app = TalvaneApp(self.data_dir, self.home, args=["--palette"]).start()
        self.app.wait_for(self.palette_shown, "the palette did not open")

    def test_another_data_folder_is_another_application(self):
        other = tempfile.mkdtemp(prefix="other-", dir=WORK)
        second = self.start_again(data_dir=other)
        try:
            self.app.wait_for(lambda: len(visible_windows()) == 2, "no second window opened")
            self.assertIsNone(second.poll())
        finally:
            second.send_signal(signal.SIGTERM)
            self.assertEqual(self.finished(second)[0], 0)
        deadline = time.monotonic() + 20
        while len(visible_windows()) != 1 and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(len(visible_windows()), 1)


if __name__ == "__main__":
    unittest.main()
