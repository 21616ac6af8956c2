"""The editors where the user works with them, in the real window: a refused
save brings the field at fault into view with the focus and sums the fault up
beside the buttons; closing with changes asks first; a command found nowhere
is saved with a warning; a card dragged onto a sidebar group moves there, by
the pointer and by the keyboard."""
import subprocess
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from talvane_e2e import AppTestCase, xpath_literal

SMALLEST_SIZE = (860, 560)
RECT = "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];"


class Forms(AppTestCase):
    def js(self, script, *args):
        return self.app.driver.execute_script(script, *args)

    def keys(self, *keys):
        ActionChains(self.app.driver).send_keys(*keys).perform()

    def rect(self, element):
        return self.js(RECT, element)

    def focused(self):
        return self.js("const a = document.activeElement; return a.getAttribute('aria-label') || a.id || a.tagName")

    def dialogs(self):
        return [d for d in self.app.driver.find_elements("css selector", "[role=dialog]") if d.is_displayed()]

    def wait_dialogs(self, count, message):
        self.app.wait_for(lambda: len(self.dialogs()) == count and self.js(
            "return [...document.querySelectorAll('[role=dialog]')].every("
            "d => d.getAnimations().every(a => a.playState !== 'running'))"), message)

    def resize(self, width, height):
        window = self.app.main_window()
        subprocess.run(["xdotool", "windowsize", "--sync", window, str(width), str(height)],
                       timeout=30, check=True)
        self.app.wait_for(lambda: self.js("return [window.innerWidth, window.innerHeight]") == [width, height],
                          "the page never reached %dx%d" % (width, height))

    def test_a_refused_save_shows_the_field_and_the_fault_beside_the_buttons(self):
        # In the smallest window the entry editor's body scrolls.
        self.resize(*SMALLEST_SIZE)
        self.app.click_text("新增入口", "button")
        self.wait_dialogs(1, "the editor did not open")
        dialog = self.dialogs()[0]
        body = dialog.find_element("css selector", "[data-dialog-body]")
        self.app.type_into(self.app.by_id("entry-name"), "构建")
        # The path is left empty; the user is at the end of the form, by the buttons.
        self.js("arguments[0].scrollTop = arguments[0].scrollHeight", body)
        self.app.wait_for(lambda: self.js("return arguments[0].scrollTop", body) > 0, "the body did not scroll")
        self.app.click_text("保存入口", "button")

        alert = self.app.wait_for(lambda: self.app.visible(dialog.find_elements("css selector", "[role=alert]")),
                                  "no refusal shown")
        self.assertEqual(alert.text, "请选择脚本或填写命令")
        self.app.wait_for(lambda: self.focused() == "script-path", "the refused field has no focus")
        field = self.app.by_id("script-path")
        self.assertEqual(field.get_attribute("aria-invalid"), "true")
        self.assertEqual(field.get_attribute("aria-describedby"), alert.get_attribute("id"))
        # The field has come into the body's view.
        left, top, right, bottom = self.rect(field)
        b_left, b_top, b_right, b_bottom = self.rect(body)
        self.assertTrue(top >= b_top - 1 and bottom <= b_bottom + 1,
                        "the field %s is not in the body's view %s" % ([top, bottom], [b_top, b_bottom]))
        # The refusal stands right above the buttons, in the window, out of the scrolling body.
        footer = dialog.find_element("css selector", "[data-dialog-footer]")
        a_top, a_bottom = self.rect(alert)[1], self.rect(alert)[3]
        self.assertGreaterEqual(a_top, b_bottom - 1)
        self.assertLessEqual(a_bottom, self.rect(footer)[1] + 1)
        self.assertLessEqual(self.rect(footer)[3], SMALLEST_SIZE[1])
        self.assertFalse(self.js("return arguments[0].contains(arguments[1])", body, alert))

        # Typing the path takes the refusal away; saving then works.
        field.send_keys("/bin/true")
        self.app.wait_for(lambda: not dialog.find_elements("css selector", "[role=alert]"),
                          "the refusal stayed after the field was mended")
        self.assertIsNone(field.get_attribute("aria-invalid"))
        field.send_keys(Keys.ENTER)
        self.app.wait_text("入口已创建")
        self.assertEqual(self.app.query("SELECT name, script_path FROM entries"),
                         [{"name": "构建", "script_path": "/bin/true"}])

    def test_closing_with_changes_asks_before_throwing_them_away(self):
        self.app.add_entry("部署", "/bin/true")
        self.app.reload()
        menu = self.app.card("部署").find_element("css selector", "[aria-label='入口操作']")

        # Without changes, Escape closes at once.
        menu.click()
        self.app.click_text("编辑入口", "*[@role='menuitem']")
        self.wait_dialogs(1, "the editor did not open")
        self.keys(Keys.ESCAPE)
        self.wait_dialogs(0, "the unchanged editor did not close")

        menu.click()
        self.app.click_text("编辑入口", "*[@role='menuitem']")
        self.wait_dialogs(1, "the editor did not open")
        name = self.app.by_id("entry-name")
        name.send_keys(Keys.END, "二")
        for close in ("Escape", "取消"):
            with self.subTest(close=close):
                if close == "Escape":
                    self.keys(Keys.ESCAPE)
                else:
                    self.app.click_text("取消", "button")
                self.wait_dialogs(2, "%s asked nothing" % close)
                question = self.dialogs()[-1]
                self.assertIn("放弃未保存的更改？", question.text)
                self.assertEqual([b.text for b in question.find_elements("css selector", "[data-dialog-footer] button")],
                                 ["继续编辑", "放弃更改"])
                self.app.click_text("继续编辑", "button")
                self.wait_dialogs(1, "继续编辑 did not go back to the editor")
                self.assertEqual(name.get_attribute("value"), "部署二")

        # Escape in the question closes only the question.
        self.keys(Keys.ESCAPE)
        self.wait_dialogs(2, "Escape asked nothing")
        self.keys(Keys.ESCAPE)
        self.wait_dialogs(1, "Escape in the question closed more than the question")

        self.keys(Keys.ESCAPE)
        self.wait_dialogs(2, "Escape asked nothing")
        self.app.click_text("放弃更改", "button")
        self.wait_dialogs(0, "放弃更改 did not close the editor")
        self.assertEqual(self.app.query("SELECT name FROM entries"), [{"name": "部署"}])
        # Focus goes back once, to the menu button the editor came from, and stays.
        self.app.wait_for(lambda: self.focused() == "入口操作", "focus did not go back to the menu button")
        self.assertTrue(self.js("return document.activeElement === arguments[0]", menu))

    def test_a_command_found_nowhere_is_saved_with_a_warning(self):
        self.app.click_text("新增入口", "button")
        self.app.type_into(self.app.by_id("entry-name"), "以后再装")
        self.app.type_into(self.app.by_id("script-path"), "talvane-test-tool-nowhere")
        self.app.click_text("保存入口", "button")
        self.app.wait_text("已保存。找不到命令 talvane-test-tool-nowhere：它可能尚未安装")
        self.assertEqual(self.app.query("SELECT script_path FROM entries WHERE name = '以后再装'"),
                         [{"script_path": "talvane-test-tool-nowhere"}])
        # A command that is there saves as before.
        self.app.card("以后再装").find_element("css selector", "[aria-label='入口操作']").click()
        self.app.click_text("编辑入口", "*[@role='menuitem']")
        self.app.type_into(self.app.by_id("script-path"), "sh")
        self.app.click_text("保存入口", "button")
        self.app.wait_text("入口已保存")

    def group_id(self, name):
        return self.app.query("SELECT id FROM groups WHERE name = ?", name)[0]["id"]

    def entry_group(self, name):
        rows = self.app.query("SELECT g.name FROM entries e JOIN groups g ON g.id = e.group_id WHERE e.name = ?", name)
        return rows[0]["name"] if rows else None

    def sidebar_row(self, name):
        return self.app.driver.find_element(
            "xpath", "//nav//li[.//button[@aria-label=%s]]" % xpath_literal(name))

    def test_a_card_dragged_onto_a_sidebar_group_moves_there(self):
        develop = self.group_id("开发")
        for name in ("构建", "测试"):
            self.app.add_entry(name, "/bin/true", group=develop)
        self.app.reload()
        self.app.find_label("开发").click()
        handle = self.app.card("测试").find_element("css selector", "[aria-label='拖动排序']")
        target = self.sidebar_row("服务器")

        # The pointer: press the handle, move in steps onto the group's row (it is marked), release.
        chain = ActionChains(self.app.driver)
        chain.move_to_element(handle).click_and_hold()
        for step in (12, 24, 48):
            chain.move_by_offset(-step, 4)
        chain.move_to_element(target).move_by_offset(2, 0).perform()
        self.app.wait_for(lambda: target.get_attribute("data-drop-target") is not None,
                          "the group's row is not marked as the drop target")
        self.assertTrue(self.js("return !!document.querySelector('[data-entry-preview]')"))
        ActionChains(self.app.driver).release().perform()
        self.app.wait_for(lambda: self.entry_group("测试") == "服务器", "the entry did not move")
        self.app.wait_text("入口已移动")
        self.app.wait_for(lambda: "测试" not in self.app.card_names(), "the moved card stayed in 开发")
        self.assertIsNone(target.get_attribute("data-drop-target"))

        # The keyboard: pick up, left reaches the sidebar's groups, up and down go through them, Space drops.
        handle = self.app.card("构建").find_element("css selector", "[aria-label='拖动排序']")
        self.js("arguments[0].focus()", handle)
        handle.send_keys(Keys.SPACE)
        handle.send_keys(Keys.ARROW_LEFT)
        marked = lambda: self.js(
            "const li = document.querySelector('nav li[data-drop-target]');"
            "return li && li.querySelector('[data-group-id]').getAttribute('aria-label')")
        self.app.wait_for(marked, "left did not reach a group")
        for _ in range(5):
            if marked() == "日常工具":
                break
            handle.send_keys(Keys.ARROW_DOWN)
        self.assertEqual(marked(), "日常工具")
        handle.send_keys(Keys.SPACE)
        self.app.wait_for(lambda: self.entry_group("构建") == "日常工具", "the entry did not move by the keyboard")
        # The card has left the group shown: the focus is on the row of the group it went to.
        self.app.wait_for(lambda: self.focused() == "日常工具", "focus did not go to the group's row")


if __name__ == "__main__":
    unittest.main()
