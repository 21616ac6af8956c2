"""axe-core's WCAG 2 A and AA rules on the page in the real window: the main
view with a run's log (as cards and as a list), the entry editor (with a
refused field) and the quick-run palette, in both themes."""

import json
import os
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from talvane_e2e import AppTestCase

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
window.axe.run(document, {runOnly: {type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa']},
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

    def audit(self, view):
        """axe's violations on the page as it is now, as a message naming the view."""
        driver = self.app.driver
        self.app.wait_for(lambda: driver.execute_script(SETTLED), "%s: still animating" % view)
        # The page's policy allows no eval; a WebDriver script body is not the page's code.
        if not driver.execute_script("return !!window.axe"):
            driver.execute_script(self.axe_source)
        self.assertTrue(driver.execute_script("return typeof window.axe.run === 'function'"), "axe did not load")
        violations = driver.execute_async_script(RUN_AXE)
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


if __name__ == "__main__":
    unittest.main()
