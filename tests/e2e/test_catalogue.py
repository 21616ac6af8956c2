import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from talvane_e2e import AppTestCase


class Catalogue(AppTestCase):
    def test_create_group_and_entry_through_the_editors(self):
        script = self.write_script("hello.sh", "#!/bin/sh\necho hello\n")
        self.app.find_label("新增分组").click()
        self.app.type_into(self.app.by_id("group-name"), "  脚本库 ")
        self.app.click_text("保存", "button")
        self.app.wait_text("分组已创建")
        self.app.find_label("脚本库").click()
        self.app.wait_text("这里还没有入口")

        self.app.click_text("新增入口", "button")
        self.app.type_into(self.app.by_id("entry-name"), "问候")
        self.app.type_into(self.app.by_id("script-path"), script)
        self.app.type_into(self.app.by_id("arguments"), "--loud")
        self.app.click_text("保存入口", "button")
        self.app.wait_text("入口已创建")
        self.app.card("问候")

        rows = self.app.query(
            "SELECT e.name, e.script_path, e.arguments, g.name AS grp FROM entries e "
            "JOIN groups g ON g.id = e.group_id")
        self.assertEqual(rows, [{"name": "问候", "script_path": script, "arguments": "--loud",
                                 "grp": "脚本库"}])

    def test_editor_refuses_missing_fields_in_order(self):
        self.app.click_text("新增入口", "button")
        self.app.click_text("保存入口", "button")
        self.app.wait_text("请输入入口名称")
        self.app.type_into(self.app.by_id("entry-name"), "x")
        self.app.click_text("保存入口", "button")
        self.app.wait_text("请选择脚本或填写命令")
        self.assertEqual(self.app.query("SELECT COUNT(*) AS n FROM entries"), [{"n": 0}])

    def test_search_frequency_move_and_delete(self):
        self.app.add_entry("构建前端", "npm", arguments="run build")
        self.app.add_entry("部署", "/usr/bin/true", group=2)
        self.app.add_entry("备份", "/usr/bin/true", group=3)
        self.app.reload()
        self.app.card("部署")

        search = self.app.find_label("搜索名称、路径或参数")
        search.send_keys("RUN B")
        self.app.wait_for(lambda: self.app.card_names() == ["构建前端"], "search did not filter")
        self.app.find_label("清空搜索").click()
        self.app.wait_for(lambda: len(self.app.card_names()) == 3, "clearing search did not restore")

        # Two runs of 备份, one of 部署: the frequency view orders by clicks.
        for name in ("备份", "部署", "备份"):
            self.app.card(name).click()
            self.app.wait_card_text(name, "成功")
        self.app.find_label("全部入口排序").send_keys("使用频率")
        self.app.wait_text("按使用频率")
        self.app.wait_for(lambda: self.app.card_names() == ["备份", "部署", "构建前端"],
                          "frequency order wrong: %r" % self.app.card_names())
        clicks = {r["name"]: r["click_count"] for r in self.app.query("SELECT name, click_count FROM entries")}
        self.assertEqual(clicks, {"构建前端": 0, "部署": 1, "备份": 2})

        # Move 部署 to 开发 through the card menu.
        card = self.app.card("部署")
        self.app.driver.execute_script("arguments[0].scrollIntoView()", card)
        card.find_element("xpath", ".//*[@aria-label='入口操作']").click()
        self.app.click_text("开发", "*[@role='menuitem']")
        self.app.wait_text("入口已移动")
        self.assertEqual(self.app.query("SELECT group_id FROM entries WHERE name = '部署'"), [{"group_id": 1}])

        # Delete 备份 through the confirmation dialog.
        self.app.card("备份").find_element("xpath", ".//*[@aria-label='入口操作']").click()
        self.app.click_text("删除入口", "*[@role='menuitem']")
        self.app.wait_text("删除入口“备份”？")
        self.app.click_text("删除", "button")
        self.app.wait_text("入口已删除")
        self.app.wait_for(lambda: "备份" not in self.app.card_names(), "card stayed")
        self.assertEqual(self.app.query("SELECT COUNT(*) AS n FROM entries WHERE name = '备份'"), [{"n": 0}])

    def test_a_long_catalogue_draws_what_is_on_screen_and_every_card_is_reachable(self):
        names = ["条目 %03d" % i for i in range(150)]
        for name in names:
            self.app.add_entry(name, "/usr/bin/true")
        self.app.reload()
        self.app.find_label("开发").click()
        self.app.wait_text("150 个入口")
        drawn = self.app.card_names()
        self.assertEqual(drawn, names[:len(drawn)])
        self.assertLess(len(drawn), 100)

        # Arrow keys go down row by row, past the cards first drawn.
        columns = self.app.driver.execute_script(
            "const cards = [...document.querySelectorAll('article[aria-label]')];"
            "return cards.filter(c => c.offsetTop === cards[0].offsetTop).length")
        self.app.driver.execute_script("arguments[0].focus()", self.app.card(names[0]))
        rows = len(drawn) // columns + 3
        for _ in range(rows):
            ActionChains(self.app.driver).send_keys(Keys.ARROW_DOWN).perform()
        focused = lambda: self.app.driver.execute_script(
            "return document.activeElement.getAttribute('aria-label')")
        self.app.wait_for(lambda: focused() == names[rows * columns],
                          "focus is on %r, not on the card %d rows down" % (focused(), rows))

        # Scrolled to the end, the last card is there and runs.
        self.app.driver.execute_script(
            "const main = document.querySelector('main'); main.scrollTop = main.scrollHeight")
        self.app.card(names[-1]).click()
        self.app.wait_card_text(names[-1], "成功")


class Persistence(AppTestCase):
    def test_group_order_theme_and_log_height_survive_a_restart(self):
        # Keyboard drag: focus the third group's handle, space, up twice, space.
        handles = self.app.driver.find_elements(
            "xpath", "//ul[@aria-label='分组']//*[starts-with(@aria-label, '拖动排序')]")
        self.assertEqual(len(handles), 3)
        self.app.driver.execute_script("arguments[0].focus()", handles[2])
        for key in (Keys.SPACE, Keys.ARROW_UP, Keys.ARROW_UP, Keys.SPACE):
            handles[2].send_keys(key)
        self.app.wait_for(
            lambda: [r["name"] for r in self.app.query("SELECT name FROM groups ORDER BY sort_order, id")]
            == ["日常工具", "开发", "服务器"], "the new group order was not stored")

        # Theme: dark through the appearance menu.
        self.app.find_label("外观：跟随系统").click()
        self.app.click_text("深色模式")
        self.app.wait_for(lambda: self.app.driver.execute_script(
            "return document.documentElement.classList.contains('dark')"), "dark theme not applied")

        self.app.driver.execute_script(
            "localStorage.setItem('talvane-log-panel-height', '300')")

        self.restart()
        self.app.wait_text("日常工具")
        order = self.app.driver.execute_script(
            "return [...document.querySelectorAll('ul[aria-label=\"分组\"] li')].map(li => li.innerText.trim().split('\\n')[0])")
        self.assertEqual([o for o in order if o][:3], ["日常工具", "开发", "服务器"])
        self.assertTrue(self.app.driver.execute_script(
            "return document.documentElement.classList.contains('dark')"))
        self.assertEqual(self.app.local_storage("talvane-theme"), "dark")
        height = self.app.driver.execute_script(
            "return document.querySelector('[aria-label=\"执行日志\"]').getBoundingClientRect().height")
        self.assertAlmostEqual(height, 300, delta=2)


if __name__ == "__main__":
    unittest.main()
