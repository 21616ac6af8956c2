import unittest

from talvane_e2e import AppTestCase


class RunHistory(AppTestCase):
    def test_last_run_after_a_restart_colours_and_clearing(self):
        script = self.write_script(
            "backup.sh",
            "#!/bin/sh\n"
            "printf '\\033[32mbackup ok\\033[0m\\n'\n"
            "printf '20%%\\r40%%\\r60%%\\n'\n"
            "echo '<b>not bold</b>'\n"
            "exit 2\n")
        self.app.add_entry("夜间备份", script)
        self.app.reload()
        self.app.card("夜间备份").click()
        self.app.wait_card_text("夜间备份", "失败")
        self.app.wait_log_text("exit status 2")
        # Colours by default: the progress bar overwrites itself.
        self.assertNotIn("20%", self.app.log_text())
        self.assertIn("60%", self.app.log_text())

        self.restart()
        self.app.wait_text("夜间备份")
        # The card says what happened last and when, from the history.
        ended = self.app.query("SELECT ended_at FROM run_history")[0]["ended_at"]
        when = self.app.driver.execute_script(
            "return new Date(arguments[0]).toLocaleTimeString('zh-CN', {hourCycle: 'h23', hour: '2-digit',"
            " minute: '2-digit'})", ended)
        self.app.wait_card_text("夜间备份", "失败")
        self.assertIn(when, self.app.card_text("夜间备份"))
        badge = self.app.card("夜间备份").find_element("css selector", ".status-badge")
        self.assertEqual(badge.get_attribute("data-status"), "failed")
        self.assertIn("退出码 2", badge.get_attribute("title"))
        self.app.card("夜间备份").find_element("xpath", ".//*[@aria-label='入口操作']").click()
        self.app.click_text("查看上次运行", "*[@role='menuitem']")
        self.app.wait_log_text("历史记录 · ")
        log = self.app.log_text()
        self.assertIn("backup ok", log)
        self.assertIn("exit status 2", log)
        self.assertIn("<b>not bold</b>", log)
        self.assertIn("执行失败", log)

        # Colour: the green line is a styled span; the progress bar overwrites itself.
        self.assertNotIn("20%", log)
        self.assertIn("60%", log)
        spans = self.app.driver.execute_script(
            "return [...document.querySelectorAll('pre[data-ansi] span')].map(s => s.textContent)")
        self.assertEqual(spans, ["backup ok"])
        self.assertEqual(self.app.driver.execute_script("return document.querySelectorAll('pre b').length"), 0)
        # Turned off: the same text without colours or escape sequences, and the choice is kept.
        self.app.find_label("彩色输出").click()
        self.app.wait_for(lambda: self.app.driver.execute_script(
            "return document.querySelector('pre[data-ansi]') === null"), "the colours did not go")
        log = self.app.log_text()
        self.assertIn("backup ok", log)
        self.assertNotIn("\x1b", log)
        self.assertNotIn("[32m", log)
        self.assertNotIn("20%", log)
        self.assertEqual(self.app.local_storage("talvane-log-ansi"), "0")

        # The history menu lists the run; 清空历史 clears it after the confirmation.
        self.app.find_label("运行历史").click()
        self.app.wait_for(lambda: self.app.driver.execute_script(
            "return [...document.querySelectorAll('[role=menuitem]')]"
            ".some(e => e.textContent.includes('清空历史') && !e.hasAttribute('data-disabled'))"),
            "the history menu did not load the run")
        self.assertEqual(self.app.driver.execute_script(
            "return document.querySelectorAll('[role=menuitem][aria-label*=执行失败]').length"), 1)
        self.app.click_text("清空历史", "*[@role='menuitem']")
        self.app.wait_text("清空“夜间备份”的运行历史？")
        self.app.click_text("清空", "button")
        self.app.wait_text("运行历史已清空")
        self.assertEqual(self.app.query("SELECT COUNT(*) AS n FROM run_history"), [{"n": 0}])
        self.app.wait_no_text("历史记录 · ")
        # Nothing is left to tell on the card.
        self.app.wait_for(lambda: not self.app.card("夜间备份").find_elements("css selector", ".status-badge"),
                          "the card still shows the cleared run")


if __name__ == "__main__":
    unittest.main()
