"""axe-core's WCAG 2 A and AA rules on the page in the real window: the main
view with a run's log (as cards and as a list), the entry editor (with a
refused field), the quick-run palette, the run history menu and a past run,
in both themes."""

import json
import os
import subprocess
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from talvane_e2e import BINARY, AppTestCase

# From the page's own npm packages (a devDependency in frontend/package.json).
AXE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../frontend/node_modules/axe-core/axe.min.js")

# Runs axe on the whole document; the violations, each with its first nodes, as
# text a failure can show. One rule is left out: label-content-name-mismatch
# (label in name) flags the sidebar's rows, whose name is the group's name
# while the entry count after it is visible text too; the rows keep that name
# on purpose (it is what the page's own tests and assistive technology find
# them by).
RUN_AXE = """
const done = arguments[arguments.length - 1];
const context = arguments.length > 1 ? arguments[0] : document;
window.axe.run(context, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']},
                          rules: {'label-content-name-mismatch': {enabled: false}},
                          resultTypes: ['violations']})
  .then((result) => done(result.violations.map((v) => ({
    id: v.id, impact: v.impact, help: v.help,
    nodes: v.nodes.slice(0, 5).map((n) => ({target: n.target.join(' '), summary: n.failureSummary})),
  }))), (error) => done([{id: 'axe-error', help: String(error), nodes: []}]));
"""

# Every animation on the page has ended (a dialog fading in would be measured half drawn).
SETTLED = "return document.getAnimations().every((a) => a.playState !== 'running')"


class Accessibility(AppTestCase):
    def setUp(self):
        if not os.path.exists(AXE):
            if os.environ.get("CI") == "true":
                self.fail("axe-core is missing: run npm ci in frontend/")
            self.skipTest("axe-core is missing: run npm ci in frontend/")
        with open(AXE, encoding="utf-8") as handle:
            self.axe_source = handle.read()
        super().setUp()

    def audit(self, view, context=None):
        """axe's violations on the page as it is now (or in the element
        `context` alone), as a message naming the view."""
        driver = self.app.driver
        self.app.wait_for(lambda: driver.execute_script(SETTLED), "%s: still animating" % view)
        # The page's policy allows no eval; a WebDriver script body is not the page's code.
        if not driver.execute_script("return !!window.axe"):
            driver.execute_script(self.axe_source)
        self.assertTrue(driver.execute_script("return typeof window.axe.run === 'function'"), "axe did not load")
        violations = (driver.execute_async_script(RUN_AXE) if context is None
                      else driver.execute_async_script(RUN_AXE, context))
        self.assertEqual(violations, [], "%s:\n%s" % (view, json.dumps(violations, ensure_ascii=False, indent=1)))

    def test_main_view_entry_editor_and_palette_in_both_themes(self):
        greet = self.write_script("greet.sh", "#!/bin/sh\necho 你好\nsleep 0.2\necho 小心台阶 >&2\n")
        self.app.add_entry("问候", greet)
        self.app.add_entry("日期", "/bin/date")
        for theme in ("light", "dark"):
            with self.subTest(theme=theme):
                self.app.driver.execute_script("localStorage.setItem('talvane-theme', arguments[0])", theme)
                self.app.reload()
                self.assertEqual(self.app.driver.execute_script(
                    "return document.documentElement.classList.contains('dark')"), theme == "dark")

                # The main view with a finished run: its card's badge, the log's header and text,
                # a line of standard error in its ink among them.
                self.app.card("问候").click()
                self.app.wait_card_text("问候", "成功")
                self.app.wait_log_text("你好")
                self.app.wait_for(lambda: self.app.driver.execute_script(
                    "return [...document.querySelectorAll('.log-stderr')].some(s => s.textContent.includes('小心台阶'))"),
                    "the standard error line is not in its ink")
                self.audit("main view (%s)" % theme)
                # The same as a list.
                self.app.find_label("列表").click()
                self.app.wait_for(lambda: self.app.driver.find_elements("css selector", "main [role=listitem]"),
                                  "the list did not show")
                self.audit("list view (%s)" % theme)
                self.app.find_label("卡片").click()
                self.app.card("问候")

                # The entry editor, then with the error of a refused save.
                self.app.click_text("新增入口", "button")
                self.app.by_id("entry-name")
                self.audit("entry editor (%s)" % theme)
                self.app.click_text("保存入口", "button")
                self.app.wait_for(lambda: self.app.driver.find_elements("css selector", "[role=dialog] [role=alert]"),
                                  "the editor showed no error")
                self.audit("entry editor with an error (%s)" % theme)
                ActionChains(self.app.driver).send_keys(Keys.ESCAPE).perform()
                self.app.wait_for(lambda: not self.app.driver.find_elements("css selector", "[role=dialog]"),
                                  "the editor did not close")

                # The quick-run palette, listing both entries.
                ActionChains(self.app.driver).key_down(Keys.CONTROL).send_keys("k").key_up(Keys.CONTROL).perform()
                self.app.find_label("查找入口")
                self.app.wait_for(lambda: len(self.app.driver.find_elements("css selector", "[role=option]")) == 2,
                                  "the palette does not list both entries")
                self.audit("quick-run palette (%s)" % theme)
                ActionChains(self.app.driver).send_keys(Keys.ESCAPE).perform()


    def test_run_history_and_a_past_run_in_both_themes(self):
        # Runs of every origin: the window's, `talvane run` and a timer's
        # (`--scheduled`), which the history tags.
        script = self.write_script("fails.sh", "#!/bin/sh\necho half done\nexit 4\n")
        self.app.add_entry("夜间备份", script)
        entry_id = self.app.query("SELECT id FROM entries WHERE name = '夜间备份'")[0]["id"]
        env = dict(os.environ, TALVANE_DATA_DIR=self.data_dir, HOME=self.home)
        for args in (["run", str(entry_id)], ["run", "--scheduled", str(entry_id)]):
            self.assertEqual(subprocess.run([BINARY] + args, env=env, capture_output=True,
                                            timeout=60).returncode, 4)
        self.app.card("夜间备份").click()
        self.app.wait_card_text("夜间备份", "失败")
        for theme in ("light", "dark"):
            with self.subTest(theme=theme):
                self.app.driver.execute_script("localStorage.setItem('talvane-theme', arguments[0])", theme)
                self.app.reload()
                self.app.card("夜间备份").find_element("xpath", ".//*[@aria-label='入口操作']").click()
                self.app.click_text("查看上次运行", "*[@role='menuitem']")
                self.app.wait_log_text("历史记录 · ")

                # The history menu with its origin tags.
                self.app.find_label("运行历史").click()
                self.app.wait_for(lambda: len(self.app.driver.find_elements(
                    "css selector", "[role=menuitem][aria-label*=执行失败]")) == 3,
                    "the history menu does not list the three runs")
                self.app.wait_text("定时")
                self.app.wait_text("命令行")
                # The open menu alone: the page behind a modal menu is hidden
                # from assistive technology while focus stays in the menu,
                # which axe cannot see and reports for every control there.
                menu = self.app.driver.find_element("css selector", "[role=menu]")
                self.audit("run history (%s)" % theme, menu)

                # A timer's run shown from the history, with its tag.
                self.app.driver.find_element(
                    "css selector", "[role=menuitem][aria-label*=定时]").click()
                self.app.wait_for(lambda: "定时" in self.app.log_text(), "the timer's run is not shown")
                self.audit("a past run (%s)" % theme)


if __name__ == "__main__":
    unittest.main()
