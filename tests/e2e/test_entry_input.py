"""Entries that take input, in the real window: parameters and a variable made
in the editor, the run dialog from a card, the keyboard and the Ctrl+K
palette, the values reaching the program, and a past run run again."""
import os
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from talvane_e2e import AppTestCase

DEFAULT_SIZE = (1180, 760)


class EntryInput(AppTestCase):
    def js(self, script, *args):
        return self.app.driver.execute_script(script, *args)

    def keys(self, *keys):
        ActionChains(self.app.driver).send_keys(*keys).perform()

    def press(self, text):
        """Clicks the button with that text, scrolled into the dialog's view first."""
        button = self.app.find_text(text, "button")
        self.js("arguments[0].scrollIntoView({block: 'center'})", button)
        button.click()

    def row(self, section, index):
        return self.app.wait_for(lambda: self.app.driver.find_elements(
            "css selector", "section[aria-label='%s'] li[role=group]" % section)[index],
            "no row %d in %s" % (index, section))

    def row_field(self, row, label):
        return row.find_element("css selector", "[aria-label='%s']" % label)

    def choose(self, trigger, option):
        trigger.click()
        self.app.click_text(option, "*[@role='option']")
        self.app.wait_for(lambda: not self.js("return !!document.querySelector('[role=listbox]')"),
                          "the list did not close")

    def run_dialog(self, name):
        self.app.find_text("运行“%s”" % name, "h2")

    def dialog_field(self, label):
        """The run dialog's field labelled so (a required one's label ends in its mark)."""
        return self.app.wait_for(lambda: self.app.visible(self.app.driver.find_elements(
            "xpath", "//*[@id=//label[normalize-space(.)=%r or normalize-space(.)=%r]/@for]"
            % (label, label + "*"))), "no field %r" % label)

    def focused_label(self):
        return self.js("const e = document.activeElement;"
                       "return e.getAttribute('aria-label') || (e.labels && e.labels[0] ? e.labels[0].textContent : '')")

    def test_parameters_made_in_the_editor_are_asked_for_and_reach_the_program(self):
        # The window opens at its default size.
        self.assertEqual(self.js("return [window.innerWidth, window.innerHeight]"), list(DEFAULT_SIZE))
        script = self.write_script(
            "show.sh",
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf 'arg=[%s]\\n' \"$a\"; done\n"
            "printf 'env=[%s]\\n' \"$GREETING\"\n"
            "printf 'token=[%s]\\n' \"$TALVANE_PARAM_TOKEN\"\n")

        # The editor: two parameters and a variable, the second parameter moved first and back by keyboard.
        self.app.click_text("新增入口", "button")
        self.app.by_id("entry-name")
        self.app.wait_for(lambda: self.js(
            "const d = document.querySelector('[role=dialog]');"
            "return d && d.getAnimations().every(a => a.playState !== 'running')"), "the editor is still opening")
        self.app.type_into(self.app.by_id("entry-name"), "带参数")
        self.app.type_into(self.app.by_id("script-path"), script)
        self.app.type_into(self.app.by_id("arguments"), "--target {target}")
        self.press("添加参数")
        target = self.row("运行参数", 0)
        self.assertEqual(self.focused_label(), "名称")
        self.keys("target")
        self.row_field(target, "标签").send_keys("目标")
        self.choose(self.row_field(target, "类型"), "选项")
        self.row_field(target, "选项").send_keys("dev", Keys.ENTER, "prod it")
        self.row_field(target, "默认值").send_keys("dev")
        target.find_element("xpath", ".//label[normalize-space(.)='必填']/input").click()
        self.press("添加参数")
        token = self.row("运行参数", 1)
        self.keys("token")
        self.row_field(token, "标签").send_keys("令牌")
        self.choose(self.row_field(token, "类型"), "密码")
        self.row_field(token, "名称").click()
        ActionChains(self.app.driver).key_down(Keys.ALT).send_keys(Keys.ARROW_UP).key_up(Keys.ALT).perform()
        self.app.wait_for(lambda: self.row_field(self.row("运行参数", 0), "名称").get_attribute("value") == "token",
                          "Alt+Up did not move the row")
        self.app.find_label("下移：token").click()
        self.app.wait_for(lambda: self.row_field(self.row("运行参数", 0), "名称").get_attribute("value") == "target",
                          "the down button did not move the row")
        self.press("添加变量")
        variable = self.row("环境变量", 0)
        self.keys("GREETING")
        self.row_field(variable, "值").send_keys("hello $HOME `x`")

        # With its rows the editor still fits the default window, its buttons in view.
        dialog = self.app.driver.find_element("css selector", "[role=dialog]")
        save = self.app.find_text("保存入口", "button")
        box = save.rect
        self.assertLessEqual(box["y"] + box["height"], DEFAULT_SIZE[1])
        self.assertLessEqual(box["y"] + box["height"], dialog.rect["y"] + dialog.rect["height"])
        save.click()
        self.app.wait_text("入口已创建")
        state = self.app.call("GetState")
        entry = state["entries"][0]
        self.assertEqual([(p["name"], p["kind"], p["choices"], p["required"]) for p in entry["parameters"]],
                         [("target", "choice", ["dev", "prod it"], True), ("token", "secret", [], False)])
        self.assertEqual(entry["environment"],
                         [{"name": "GREETING", "value": "hello $HOME `x`", "secret": False, "valueSet": True}])

        # A press asks first: the first field has the focus; Escape runs nothing.
        self.app.card("带参数").click()
        self.run_dialog("带参数")
        self.app.wait_for(lambda: self.focused_label() == "目标", "the first field has no focus")
        self.keys(Keys.ESCAPE)
        self.app.wait_no_text("运行“带参数”")
        self.assertEqual(self.app.call("GetRunHistory", entry["id"], 5), [])

        # Enter on the focused card; the choice by keyboard, the secret typed, Enter runs.
        self.js("arguments[0].focus()", self.app.card("带参数"))
        self.keys(Keys.ENTER)
        self.run_dialog("带参数")
        self.app.wait_for(lambda: self.focused_label() == "目标", "the first field has no focus")
        self.choose(self.dialog_field("目标"), "prod it")
        self.dialog_field("令牌").send_keys("s3cret value" + Keys.ENTER)
        self.app.wait_card_text("带参数", "成功")
        self.app.wait_log_text("token=")
        log = self.app.log_text()
        for line in ("arg=[--target]", "arg=[prod it]", "env=[hello $HOME `x`]", "token=[••••••]"):
            self.assertIn(line, log)
        self.assertNotIn("s3cret", log)

        # The palette: the last run's values come back, the secret does not.
        ActionChains(self.app.driver).key_down(Keys.CONTROL).send_keys("k").key_up(Keys.CONTROL).perform()
        self.app.find_label("查找入口").send_keys("带参数" + Keys.ENTER)
        self.run_dialog("带参数")
        self.app.wait_for(lambda: self.dialog_field("目标").get_attribute("data-value") == "prod it",
                          "the last run's choice was not filled in")
        self.assertEqual(self.dialog_field("令牌").get_attribute("value"), "")
        self.keys(Keys.ESCAPE)
        self.app.wait_no_text("运行“带参数”")

        # History: the run's values, and 再次运行 asks only for the secret.
        self.app.find_label("运行历史").click()
        self.app.wait_for(lambda: self.js(
            "return document.querySelectorAll('[role=menuitem][aria-label*=成功]').length") >= 1,
            "the history menu did not list the run")
        self.js("document.querySelector('[role=menuitem][aria-label*=成功]').click()")
        self.app.wait_log_text("历史记录 · ")
        values = self.js("return document.querySelector('dl[aria-label=运行参数]').innerText")
        self.assertIn("prod it", values)
        self.assertIn("••••••", values)
        self.app.click_text("再次运行", "button")
        self.run_dialog("带参数")
        self.assertEqual(self.dialog_field("目标").get_attribute("data-value"), "prod it")
        self.assertEqual(self.dialog_field("令牌").get_attribute("value"), "")
        self.dialog_field("令牌").send_keys("other" + Keys.ENTER)
        self.app.wait_for(lambda: len(self.app.call("GetRunHistory", entry["id"], 5)) == 2,
                          "the second run was not recorded")
        self.assertEqual(self.app.call("GetRunHistory", entry["id"], 1)[0]["parameters"],
                         {"target": "prod it", "token": "••••••"})

    def test_a_schedule_is_refused_beside_its_field_and_nothing_changes_without_a_user_manager(self):
        # This desktop session has no systemd user manager: a schedule systemd
        # takes is refused for want of one; one it does not take, for itself.
        self.app.add_entry("巡检", "/bin/true")
        self.app.reload()
        self.app.card("巡检").find_element("css selector", "[aria-label='入口操作']").click()
        self.app.click_text("编辑入口", "*[@role='menuitem']")
        field = self.app.by_id("entry-schedule")
        self.press("工作日 09:00")
        self.assertEqual(field.get_attribute("value"), "Mon..Fri 09:00")
        for typed, refusal in (("bogus", "定时表达式无效：bogus"),
                               ("*:0/15", "无法使用 systemd 用户服务，定时运行未保存")):
            with self.subTest(schedule=typed):
                self.press("不定时")
                self.assertEqual(field.get_attribute("value"), "")
                field.send_keys(typed)
                self.assertEqual(field.get_attribute("value"), typed)
                self.press("保存入口")
                alert = self.app.wait_for(lambda: self.app.visible(self.app.driver.find_elements(
                    "css selector", "[role=alert]")), "no refusal shown")
                self.assertEqual(alert.text, refusal)
                self.assertEqual(alert.get_attribute("id"), field.get_attribute("aria-describedby"))
                self.assertEqual(self.js("return document.activeElement.id"), "entry-schedule")
        self.assertEqual(self.app.query("SELECT schedule FROM entries WHERE name = ?", "巡检"), [{"schedule": ""}])
        self.assertFalse(os.path.exists(os.path.join(self.home, ".config", "systemd", "user")))
        # The typed schedule is a change: closing asks first.
        self.press("取消")
        self.press("放弃更改")
        self.app.wait_no_text("保存入口")
        self.assertEqual(self.app.card("巡检").find_elements("css selector", "[data-schedule-badge]"), [])


if __name__ == "__main__":
    unittest.main()
