"""Cards and list rows in the real window: the list view, duplicating, stopping every run."""

import json
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from talvane_e2e import AppTestCase, xpath_literal


class Cards(AppTestCase):
    def row(self, name):
        return self.app.wait_for(
            lambda: self.app.visible(self.app.driver.find_elements(
                "xpath", "//main//*[@role='listitem' and @aria-label=%s]" % xpath_literal(name))),
            "no list row for %r" % name)

    def row_names(self):
        return self.app.driver.execute_script(
            "return [...document.querySelectorAll('main [role=listitem]')].map(r => r.getAttribute('aria-label'))")

    def test_the_list_view_runs_entries_and_is_kept(self):
        self.app.add_entry("问候", "/bin/echo", arguments="你好 list")
        self.app.add_entry("日期", "/bin/echo", arguments="second row")
        self.app.add_entry("第三", "/bin/echo", arguments="third row")
        self.app.reload()

        self.app.find_label("列表").click()
        self.app.wait_for(lambda: self.row_names() == ["问候", "日期", "第三"], "the list did not show")
        self.assertEqual(self.app.card_names(), [])
        self.assertEqual(self.app.local_storage("talvane-entry-view"), "list")
        line = self.row("问候").find_element("css selector", "[data-command-line]")
        self.assertEqual(line.get_attribute("textContent"), "/bin/echo 你好 list")
        self.assertEqual(line.get_attribute("title"), "/bin/echo 你好 list")

        # The row's run button runs it; its state shows in the row.
        self.row("问候").find_element("css selector", "button[aria-label='运行']").click()
        self.app.wait_log_text("你好 list")
        self.app.wait_for(lambda: "成功" in self.row("问候").text, "the row never showed 成功")

        # By keyboard: ↓ goes to the next row, Enter runs it.
        self.app.driver.execute_script("arguments[0].focus()", self.row("问候"))
        ActionChains(self.app.driver).send_keys(Keys.ARROW_DOWN).perform()
        self.assertEqual(self.app.driver.execute_script(
            "return document.activeElement.getAttribute('aria-label')"), "日期")
        ActionChains(self.app.driver).send_keys(Keys.ENTER).perform()
        self.app.wait_log_text("second row")
        self.app.wait_for(lambda: "成功" in self.row("日期").text, "the second row never showed 成功")
        self.assertEqual(self.app.query("SELECT name, click_count FROM entries ORDER BY id"),
                         [{"name": "问候", "click_count": 1}, {"name": "日期", "click_count": 1},
                          {"name": "第三", "click_count": 0}])

        # The choice outlives a restart; 卡片 brings the cards back.
        self.restart()
        self.app.wait_for(lambda: self.row_names() == ["问候", "日期", "第三"], "the list was not kept")
        self.app.find_label("卡片").click()
        self.app.wait_for(lambda: self.app.card_names() == ["问候", "日期", "第三"], "the cards did not come back")
        self.assertEqual(self.app.local_storage("talvane-entry-view"), "cards")

    def test_duplicate_from_the_menu(self):
        first = self.app.call("CreateEntry", {
            "groupId": 1, "name": "部署", "icon": "emoji:🚀", "scriptPath": "/bin/echo",
            "workingDirectory": "", "arguments": "--to {target}", "showTerminal": False,
            "parameters": [{"name": "target", "label": "目标", "kind": "choice", "defaultValue": "docs",
                            "choices": ["docs", "site"], "required": True}],
            "environment": [{"name": "MODE", "value": "fast", "secret": False, "valueSet": True},
                            {"name": "TOKEN", "value": "", "secret": True, "valueSet": False}],
            "schedule": ""})
        self.app.add_entry("之后", "/bin/true")
        self.app.reload()

        self.app.card("部署").find_element("css selector", "button[aria-label='入口操作']").click()
        self.app.click_text("复制入口", "*[@role='menuitem']")
        self.app.wait_text("入口已复制")
        self.app.wait_for(lambda: self.app.card_names() == ["部署", "部署 副本", "之后"],
                          "the copy is not right after its original: %s" % self.app.card_names())

        rows = self.app.query("SELECT id, name, icon, script_path, arguments, parameters, environment, "
                              "click_count, sort_order FROM entries ORDER BY sort_order, id")
        self.assertEqual([(row["name"], row["sort_order"]) for row in rows],
                         [("部署", 0), ("部署 副本", 1), ("之后", 2)])
        copy = rows[1]
        self.assertGreater(copy["id"], first["id"])
        self.assertEqual((copy["icon"], copy["script_path"], copy["arguments"], copy["click_count"]),
                         ("emoji:🚀", "/bin/echo", "--to {target}", 0))
        self.assertEqual(json.loads(copy["parameters"]), first["parameters"])
        self.assertEqual(json.loads(copy["environment"]),
                         [{"name": "MODE", "value": "fast", "secret": False, "valueSet": True},
                          {"name": "TOKEN", "value": "", "secret": True, "valueSet": False}])

    def test_stop_all_with_two_runs_going(self):
        sleeper = self.write_script("sleeper.sh", "#!/bin/sh\necho going\nexec sleep 60\n")
        self.app.add_entry("慢一", sleeper)
        self.app.add_entry("慢二", sleeper)
        self.app.add_entry("快", "/bin/true")
        self.app.reload()
        self.assertFalse(self.app.visible(self.app.driver.find_elements(
            "xpath", "//header//button[normalize-space(.)='全部终止']")))

        for name in ("慢一", "慢二"):
            self.app.card(name).click()
            self.app.wait_card_text(name, "运行中")
        self.app.find_text("全部终止", "button").click()
        self.app.wait_text("终止全部 2 个正在运行的入口？")
        dialog = self.app.driver.find_element("css selector", "[role=dialog]")
        self.assertIn("正在运行：慢一、慢二。", dialog.text)

        # 取消 leaves them running.
        self.app.click_text("取消", "button")
        self.app.wait_no_text("终止全部 2 个正在运行的入口？")
        self.app.wait_card_text("慢一", "运行中")

        self.app.find_text("全部终止", "button").click()
        self.app.wait_text("终止全部 2 个正在运行的入口？")
        dialog = self.app.driver.find_element("css selector", "[role=dialog]")
        dialog.find_element("xpath", ".//button[normalize-space(.)='全部终止']").click()
        for name in ("慢一", "慢二"):
            self.app.wait_card_text(name, "已终止")
        self.app.wait_for(lambda: not self.app.visible(self.app.driver.find_elements(
            "xpath", "//header//button[normalize-space(.)='全部终止']")), "全部终止 stayed after the runs ended")
        self.app.wait_for(lambda: self.app.query(
            "SELECT entry_name, status FROM run_history ORDER BY entry_name") ==
            [{"entry_name": "慢一", "status": "stopped"}, {"entry_name": "慢二", "status": "stopped"}],
            "the runs were not recorded as stopped")
        self.assertNotIn("运行中", self.app.card_text("快"))


if __name__ == "__main__":
    unittest.main()
