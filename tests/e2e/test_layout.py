"""Fit, platform and keyboard checks of the page in the real window."""

import re
import subprocess
import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.keys import Keys

from talvane_e2e import AppTestCase, xpath_literal

DEFAULT_SIZE = (1180, 760)
SMALLEST_SIZE = (860, 560)

RECT = "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom];"


class Layout(AppTestCase):
    # The process's locale must not decide how the page writes times.
    extra_env = {"LANG": "C", "LC_ALL": "C"}

    def resize(self, width, height):
        window = self.app.main_window()
        subprocess.run(["xdotool", "windowsize", "--sync", window, str(width), str(height)],
                       timeout=30, check=True)
        self.app.wait_for(lambda: self.viewport() == [width, height],
                          "the page never reached %dx%d: %s" % (width, height, self.viewport()))

    def viewport(self):
        return self.app.driver.execute_script("return [window.innerWidth, window.innerHeight]")

    def rect(self, element):
        return self.app.driver.execute_script(RECT, element)

    def js(self, script, *args):
        return self.app.driver.execute_script(script, *args)

    def assert_inside(self, inner, outer, what):
        left, top, right, bottom = inner
        o_left, o_top, o_right, o_bottom = outer
        self.assertTrue(left >= o_left - 0.5 and top >= o_top - 0.5 and right <= o_right + 0.5
                        and bottom <= o_bottom + 0.5, "%s %s is not inside %s" % (what, inner, outer))

    def open_dialog(self):
        return self.app.wait_for(lambda: self.app.visible(self.app.driver.find_elements(
            "css selector", "[role=dialog]")), "no dialog opened")

    def assert_dialog_fits(self, what):
        """The top dialog, its header and its footer (if any) lie inside the viewport."""
        self.app.wait_for(lambda: self.js(
            "const d = [...document.querySelectorAll('[role=dialog]')].pop();"
            "return d && d.getAnimations().every(a => a.playState !== 'running')"), "dialog still animating")
        width, height = self.viewport()
        dialogs = self.app.driver.find_elements("css selector", "[role=dialog]")
        dialog = dialogs[-1]
        box = self.rect(dialog)
        self.assert_inside(box, [0, 0, width, height], what + " dialog")
        for part in ("[data-dialog-header]", "[data-dialog-footer]"):
            for element in dialog.find_elements("css selector", part):
                self.assert_inside(self.rect(element), box, "%s %s" % (what, part))
        # What does not fit scrolls inside the body; nothing spills out of the panel.
        overflow = self.js("return arguments[0].scrollHeight - arguments[0].clientHeight", dialog)
        self.assertLessEqual(overflow, 1, "%s: the panel itself overflows: %s" % (what, self.js(
            "return [...arguments[0].querySelectorAll('*')].filter(e => e.getBoundingClientRect().bottom > "
            "arguments[0].getBoundingClientRect().bottom + 1).slice(0, 6).map(e => e.tagName + '.' + "
            "(e.getAttribute('class') || '').slice(0, 60) + ' ' + JSON.stringify(e.getBoundingClientRect()))", dialog)))
        return dialog

    def test_dialogs_fit_at_the_default_and_the_smallest_size(self):
        self.app.driver.execute_script("localStorage.setItem('talvane-theme', 'dark')")
        self.app.reload()
        for size in (DEFAULT_SIZE, SMALLEST_SIZE):
            with self.subTest(size=size):
                self.resize(*size)
                width, height = size

                # Entry editor; at the default size its save button shows without scrolling.
                self.app.click_text("新增入口", "button")
                dialog = self.assert_dialog_fits("entry editor")
                save = self.app.find_text("保存入口", "button")
                self.assert_inside(self.rect(save), self.rect(dialog), "保存入口")
                self.assert_inside(self.rect(save), [0, 0, width, height], "保存入口")
                body = dialog.find_element("css selector", "[data-dialog-body]")
                if size == DEFAULT_SIZE:
                    self.assertEqual(self.js("return arguments[0].scrollTop", body), 0)
                # A scroll bar only where the body overflows.
                fits, bar = self.js("const b = arguments[0];"
                                    "return [b.scrollHeight <= b.clientHeight, b.offsetWidth - b.clientWidth]", body)
                if fits:
                    self.assertEqual(bar, 0, "the entry editor shows a scroll bar with nothing to scroll")

                # The icon picker above it, on both tabs.
                self.app.by_id("entry-icon").click()
                self.app.wait_text("选择图标")
                self.assert_dialog_fits("icon picker (Lucide)")
                grid = self.app.wait_for(lambda: self.app.visible(self.app.driver.find_elements(
                    "css selector", "[role=group][aria-label='图标']")), "no icon grid")
                self.app.wait_for(lambda: self.rect(grid)[3] - self.rect(grid)[1] > 50, "the icon grid is empty")
                self.app.driver.find_element("xpath", "//*[@role='tab' and normalize-space(.)='Emoji']").click()
                self.app.wait_for(lambda: self.js("return !!document.querySelector('.EmojiPickerReact')"),
                                  "the emoji panel did not load")
                self.assert_dialog_fits("icon picker (Emoji)")
                picker = self.app.driver.find_elements("css selector", "[role=dialog]")[-1]
                self.assert_inside(self.rect(picker.find_element("css selector", ".EmojiPickerReact")),
                                   self.rect(picker), "emoji panel")
                ActionChains(self.app.driver).send_keys(Keys.ESCAPE).perform()
                self.app.wait_for(lambda: len(self.app.driver.find_elements("css selector", "[role=dialog]")) == 1,
                                  "Escape closed more than the picker")
                ActionChains(self.app.driver).send_keys(Keys.ESCAPE).perform()
                self.app.wait_no_text("保存入口")

                # Group editor and the delete confirmation.
                self.app.click_text("新增分组", "button")
                self.assert_dialog_fits("group editor")
                ActionChains(self.app.driver).send_keys(Keys.ESCAPE).perform()
                self.app.wait_no_text("使用分组整理同一类脚本和程序。")
                # The group row's menu, from the keyboard.
                self.js("document.querySelector('nav button[aria-label=\"开发\"]').focus()")
                ActionChains(self.app.driver).key_down(Keys.SHIFT).send_keys(Keys.F10).key_up(Keys.SHIFT).perform()
                self.app.click_text("删除分组", "*[@role='menuitem']")
                self.app.wait_text("删除分组“开发”？")
                self.assert_dialog_fits("confirmation")
                self.app.click_text("取消", "button")
                self.app.wait_no_text("删除分组“开发”？")

    def test_linux_layout_header_and_selects(self):
        self.resize(*SMALLEST_SIZE)
        # The shell marks the platform before the first paint: no band for window buttons.
        self.assertEqual(self.js("return document.documentElement.dataset.platform"), "linux")
        # Under it the text stack names only faces a Linux desktop can have.
        self.assertEqual(self.js("return getComputedStyle(document.body).fontFamily"),
                         "Inter, system-ui, sans-serif")
        logo = self.app.driver.find_element("css selector", "aside img")
        self.assertLessEqual(self.rect(logo)[1], 24)
        header = self.app.driver.find_element("css selector", "header")
        header_height = self.rect(header)[3] - self.rect(header)[1]
        self.assertLess(header_height, 78)
        self.assertGreaterEqual(header_height, 56)

        # At the minimum width the title is whole; the search gave way.
        title = self.app.driver.find_element("css selector", "header h1")
        self.assertEqual(title.get_attribute("textContent"), "全部入口")
        self.assertLessEqual(self.js("return arguments[0].scrollWidth - arguments[0].clientWidth", title), 0)
        search = self.app.find_label("搜索名称、路径或参数")
        self.assert_inside(self.rect(search), [0, 0, 860, 560], "search field")

        # The sort select is the page's own control, labelled, and works by keyboard.
        self.assertEqual(self.js("return [...document.querySelectorAll('select')]"
                                 ".filter(s => s.getBoundingClientRect().width > 1).length"), 0)
        sort = self.app.find_label("全部入口排序")
        self.assertEqual(sort.tag_name, "button")
        self.assertEqual(sort.get_attribute("role"), "combobox")
        self.app.driver.execute_script("arguments[0].focus()", sort)
        ActionChains(self.app.driver).send_keys(Keys.ENTER).perform()
        listbox = self.app.wait_for(lambda: self.app.visible(
            self.app.driver.find_elements("css selector", "[role=listbox]")), "the sort list did not open")
        self.assert_inside(self.rect(listbox), [0, 0, 860, 560], "sort list")
        focused_option = "const a = document.activeElement; return a.getAttribute('role') === 'option' && a.textContent"
        self.app.wait_for(lambda: self.js(focused_option) == "默认排序", "the current option is not focused")
        ActionChains(self.app.driver).send_keys(Keys.ARROW_DOWN).perform()
        self.app.wait_for(lambda: self.js(focused_option) == "使用频率", "the arrow did not move")
        ActionChains(self.app.driver).send_keys(Keys.ENTER).perform()
        self.app.wait_for(lambda: sort.get_attribute("data-value") == "frequency", "the choice did not take: %s %r" % (sort.get_attribute("data-value"), sort.get_attribute("textContent")))
        self.assertEqual(sort.get_attribute("textContent"), "使用频率")
        self.assertTrue(self.js("return document.activeElement === arguments[0]", sort))
        self.assertEqual(self.app.local_storage("talvane-all-entry-sort"), "frequency")
        # Its colours are the search field's, in the dark theme too.
        self.app.find_label("外观：跟随系统").click()
        self.app.click_text("深色模式")
        background = "return getComputedStyle(arguments[0]).backgroundColor"
        self.app.wait_for(lambda: self.js(background, sort) == self.js(background, search),
                          "the sort select is not drawn like the search field")

    def test_keyboard_running_focus_and_log_time(self):
        self.app.add_entry("问候", "/bin/echo", arguments="你好")
        self.app.add_entry("日期", "/bin/date")
        self.app.reload()

        # Ctrl+K, type, Enter: the entry runs and its log opens.
        ActionChains(self.app.driver).key_down(Keys.CONTROL).send_keys("k").key_up(Keys.CONTROL).perform()
        query = self.app.find_label("查找入口")
        self.assertTrue(self.js("return document.activeElement === arguments[0]", query))
        query.send_keys("你好")
        self.app.wait_for(lambda: self.js(
            "return [...document.querySelectorAll('[role=option]')].map(o => o.getAttribute('aria-label'))")
            == ["问候"], "the palette did not filter")
        query.send_keys(Keys.ENTER)
        self.app.wait_no_text("快速运行")
        self.app.wait_log_text("你好")
        self.app.wait_card_text("问候", "成功")

        # The log's start time is a 24-hour time, whatever LANG says.
        log = self.app.log_text()
        self.assertRegex(log, r"问候\s*\d{2}:\d{2}:\d{2}\n")
        self.assertIsNone(re.search(r"\b(AM|PM)\b", log))

        # A card by keyboard: focus, Enter runs it.
        card = self.app.card("日期")
        self.js("arguments[0].focus()", card)
        ActionChains(self.app.driver).send_keys(Keys.ENTER).perform()
        self.app.wait_card_text("日期", "成功")
        self.assertEqual(self.js("return document.activeElement.getAttribute('aria-label')"), "日期")

        # Shift+F10 opens its menu; a dialog from it gives focus back to the card's menu button.
        ActionChains(self.app.driver).key_down(Keys.SHIFT).send_keys(Keys.F10).key_up(Keys.SHIFT).perform()
        self.app.click_text("编辑入口", "*[@role='menuitem']")
        self.app.wait_text("保存入口")
        ActionChains(self.app.driver).send_keys(Keys.ESCAPE).perform()
        self.app.wait_no_text("保存入口")
        self.app.wait_for(lambda: self.js(
            "const a = document.activeElement;"
            "return a.getAttribute('aria-label') === '入口操作' && a.closest('article').getAttribute('aria-label')")
            == "日期", "focus did not return to the card's menu button")

    def test_the_log_panel_gives_way_to_a_row_of_cards_and_groups_open_at_their_top(self):
        for index in range(24):
            self.app.add_entry("任务 %02d" % index, "/bin/echo", arguments="第 %d 个" % index)
        self.app.add_entry("另一组", "/bin/echo", group=2)
        # A user who made the panel tall.
        self.js("localStorage.setItem('talvane-log-panel-height', '480')")
        self.app.reload()
        self.resize(*DEFAULT_SIZE)
        self.app.card("任务 00").click()
        self.app.wait_log_text("第 0 个")
        main = self.app.driver.find_element("css selector", "main")
        panel = self.app.driver.find_element("css selector", "section[aria-label='执行日志']")
        tall = self.rect(panel)[3] - self.rect(panel)[1]

        # At the smallest size the panel shrinks so that a whole row of cards stays in view.
        self.resize(*SMALLEST_SIZE)
        self.app.wait_for(lambda: self.rect(panel)[3] - self.rect(panel)[1] < tall,
                          "the log panel kept its height")
        # The panel's height follows the window over a frame or two.
        self.app.wait_for(lambda: self.rect(self.app.card("任务 00"))[3] <= self.rect(main)[3] + 0.5,
                          "no whole row of cards in view")
        self.resize(*DEFAULT_SIZE)
        self.app.wait_for(lambda: abs(self.rect(panel)[3] - self.rect(panel)[1] - tall) < 1,
                          "the log panel did not take its height back")

        # Scrolled to the end of all entries, another group opens at its top.
        self.app.find_label("全部入口").click()
        self.js("arguments[0].scrollTop = arguments[0].scrollHeight", main)
        self.app.wait_for(lambda: self.js("return arguments[0].scrollTop", main) > 0,
                          "the cards did not scroll")
        self.app.find_label("开发").click()
        self.app.wait_for(lambda: self.js("return arguments[0].scrollTop", main) == 0,
                          "the group did not open at its top")

    def test_two_rows_of_cards_stay_above_the_open_log_panel_at_the_smallest_size(self):
        for index in range(8):
            self.app.add_entry("任务 %02d" % index, "/bin/echo", arguments="第 %d 个" % index)
        self.app.reload()
        self.resize(*SMALLEST_SIZE)
        self.app.card("任务 00").click()
        self.app.wait_log_text("第 0 个")
        main = self.app.driver.find_element("css selector", "main")
        panel = self.app.driver.find_element("css selector", "section[aria-label='执行日志']")
        # Rows are told apart by their layout position (a hovered card is drawn 2 px higher).
        whole_rows = (
            "const m = arguments[0].getBoundingClientRect();"
            "const rows = new Set([...arguments[0].querySelectorAll('article[data-entry-card]')]"
            "  .filter(c => { const r = c.getBoundingClientRect();"
            "                 return r.top >= m.top - 2.5 && r.bottom <= m.bottom + 0.5; })"
            "  .map(c => c.offsetTop));"
            "return rows.size;")
        # The panel follows the window over a frame or two; the view is at its top.
        self.app.wait_for(lambda: self.js(whole_rows, main) >= 2,
                          "fewer than two whole rows of cards in view: %s, panel %s" % (
                              self.rect(main), self.rect(panel)))
        self.assertEqual(self.js("return arguments[0].scrollTop", main), 0)
        # The panel is open, its log in view.
        height = self.rect(panel)[3] - self.rect(panel)[1]
        self.assertGreaterEqual(height, 140)
        self.assertIn("第 0 个", panel.text)

    def test_focus_after_saving_goes_to_the_saved_item(self):
        script = self.write_script("saved.sh", "#!/bin/sh\necho saved\n")
        self.app.find_label("新增分组").click()
        self.app.type_into(self.app.by_id("group-name"), "新的分组")
        self.app.click_text("保存", "button")
        self.app.wait_text("分组已创建")
        self.app.wait_for(lambda: self.js(
            "const a = document.activeElement; return a && a.textContent.includes('新的分组') &&"
            " !a.closest('[role=dialog]')"), "focus did not go to the new group")

        self.app.click_text("新增入口", "button")
        self.app.type_into(self.app.by_id("entry-name"), "新的入口")
        self.app.type_into(self.app.by_id("script-path"), script)
        self.app.click_text("保存入口", "button")
        self.app.wait_text("入口已创建")
        self.app.wait_for(lambda: self.js(
            "const a = document.activeElement; return a && a.getAttribute('aria-label')") == "新的入口",
            "focus did not go to the new card")
        # The next Tab goes on from the card, not from the start of the page.
        ActionChains(self.app.driver).send_keys(Keys.TAB).perform()
        self.assertTrue(self.js(
            "const a = document.activeElement; return !!a.closest('article') || "
            "!!a.closest('main')"), "Tab after saving left the cards")

    def fill_groups(self, total, long_name):
        """Groups up to `total`, the last one named `long_name`; returns its id."""
        have = len(self.app.call("GetState")["groups"])
        for number in range(have, total - 1):
            self.app.call("CreateGroup", {"name": "分组 %02d" % number, "icon": ""})
        return self.app.call("CreateGroup", {"name": long_name, "icon": ""})["id"]

    def test_a_long_group_name_leaves_the_header_controls_in_the_window(self):
        name = ("很长的分组名称" * 30)[:200]
        self.fill_groups(63, name)
        self.app.reload()
        row = self.app.driver.find_element("xpath", "//nav//button[@aria-label=%s]" % xpath_literal(name))
        self.js("arguments[0].scrollIntoView({block: 'nearest'})", row)
        row.click()
        title = self.app.driver.find_element("css selector", "header h1")
        self.app.wait_for(lambda: title.get_attribute("textContent") == name, "the long group was not selected")
        for size in (DEFAULT_SIZE, SMALLEST_SIZE):
            with self.subTest(size=size):
                self.resize(*size)
                width, height = size
                self.assert_inside(self.rect(self.app.find_label("搜索名称、路径或参数")), [0, 0, width, height],
                                   "search field")
                self.assert_inside(self.rect(self.app.find_text("新增入口", "button")), [0, 0, width, height],
                                   "新增入口")
                self.assertLessEqual(self.js("return document.documentElement.scrollWidth"), width)
                # The title gave way: one line, cut, and whole on hover.
                self.assertGreater(self.js("return arguments[0].scrollWidth - arguments[0].clientWidth", title), 0)
                self.assertLess(self.rect(title)[3] - self.rect(title)[1], 40)
                self.assertEqual(title.get_attribute("title"), name)

    def test_the_card_menu_fits_the_smallest_window_and_scrolls_to_its_last_item(self):
        self.fill_groups(63, "长" * 200)
        self.app.add_entry("问候", "/bin/echo")
        self.app.reload()
        self.resize(*SMALLEST_SIZE)
        self.app.find_label("开发").click()
        card = self.app.card("问候")
        card.find_element("css selector", "button[aria-label='入口操作']").click()
        menu = self.app.wait_for(lambda: self.app.visible(
            self.app.driver.find_elements("css selector", "[role=menu]")), "the card menu did not open")
        self.app.wait_for(lambda: self.js("return arguments[0].getAnimations().every(a => a.playState !== 'running')",
                                          menu), "menu still animating")
        self.app.find_text("移动到")
        viewport = [0, 0] + self.viewport()
        self.assert_inside(self.rect(menu), viewport, "card menu")
        self.assertGreater(self.js("return arguments[0].scrollHeight - arguments[0].clientHeight", menu), 0,
                           "the menu does not scroll")
        # Every row fits the menu's width (long names are cut).
        widest = self.js("const m = arguments[0].getBoundingClientRect();"
                         "return Math.max(...[...arguments[0].querySelectorAll('[role=menuitem]')]"
                         ".map(i => i.getBoundingClientRect().right - m.right))", menu)
        self.assertLessEqual(widest, 0.5)
        # The wheel over the menu scrolls it to its end: the last item comes into view.
        ActionChains(self.app.driver).scroll_from_origin(
            ScrollOrigin.from_element(menu), 0, 20000).perform()
        delete = self.app.find_text("删除入口", "*[@role='menuitem']")
        self.app.wait_for(lambda: self.js("return arguments[0].scrollTop", menu) > 0, "the wheel did not scroll")
        self.app.wait_for(lambda: self.rect(delete)[3] <= self.rect(menu)[3] + 0.5, "删除入口 never came into view")
        self.assert_inside(self.rect(delete), viewport, "删除入口")
        # Keys reach it too: End focuses the last item and scrolls it into view.
        self.js("arguments[0].scrollTop = 0", menu)
        ActionChains(self.app.driver).send_keys(Keys.END).perform()
        self.app.wait_for(lambda: self.js("return document.activeElement.textContent") == "删除入口",
                          "End did not reach the last item")
        self.app.wait_for(lambda: self.rect(delete)[3] <= self.rect(menu)[3] + 0.5, "the focused last item is hidden")
        delete.click()
        self.app.wait_text("删除入口“问候”？")

    def assert_apart(self, boxes, what):
        """No two of these [left, top, right, bottom] boxes overlap."""
        for i, a in enumerate(boxes):
            for b in boxes[i + 1:]:
                apart = a[2] <= b[0] + 0.5 or b[2] <= a[0] + 0.5 or a[3] <= b[1] + 0.5 or b[3] <= a[1] + 0.5
                self.assertTrue(apart, "%s: %s overlaps %s" % (what, a, b))

    def assert_text_whole(self, element, what):
        """The element's text is drawn whole: its laid-out width is no wider than its box."""
        text, box = self.js("const r = document.createRange(); r.selectNodeContents(arguments[0]);"
                            "return [r.getBoundingClientRect().width, arguments[0].getBoundingClientRect().width]",
                            element)
        self.assertLessEqual(text, box, "%s is cut: %s" % (what, element.get_attribute("textContent")))

    def test_cards_rows_and_the_header_fit_at_the_default_and_the_smallest_size(self):
        sleeper = self.write_script("sleeper.sh", "#!/bin/sh\nexec sleep 60\n")
        self.app.add_entry("部署生产环境的很长很长的入口名称", "/home/someone/projects/site/scripts/"
                           "deploy-production.sh", arguments="--target docs --verbose")
        self.app.add_entry("睡", sleeper)
        self.app.add_entry("问候", "/bin/echo", arguments="你好")
        self.app.reload()
        self.app.card("睡").click()
        self.app.wait_card_text("睡", "运行中")
        self.app.card("问候").click()
        self.app.wait_card_text("问候", "成功")
        header_parts = "header h1, header h1 + p, header > div:last-child > *"
        for view in ("卡片", "列表"):
            self.app.find_label(view).click()
            selector = "main article" if view == "卡片" else "main [role=listitem]"
            self.app.wait_for(lambda: len(self.app.driver.find_elements("css selector", selector)) == 3,
                              "the %s view did not show" % view)
            for size in (DEFAULT_SIZE, SMALLEST_SIZE):
                with self.subTest(view=view, size=size):
                    self.resize(*size)
                    width, height = size
                    main = self.rect(self.app.driver.find_element("css selector", "main"))
                    # The header: the title whole, every control in the window, none over another.
                    self.assert_text_whole(self.app.driver.find_element("css selector", "header h1"), "the title")
                    parts = [self.rect(e) for e in self.app.driver.find_elements("css selector", header_parts)]
                    for part in parts:
                        self.assert_inside(part, [0, 0, width, height], "header part")
                    self.assert_apart(parts, "header")
                    self.assertTrue(self.app.find_text("全部终止", "button").is_displayed())
                    for item in self.app.driver.find_elements("css selector", selector):
                        box = self.rect(item)
                        self.assertLessEqual(box[2], main[2] + 0.5, "%s leaves the content area" % view)
                        self.assertEqual(self.js("return arguments[0].scrollWidth - arguments[0].clientWidth",
                                                 item), 0)
                        line = item.find_element("css selector", "[data-command-line]")
                        self.assert_text_whole(line, "the command line")
                        self.assert_inside(self.rect(line), box, "the command line")
                        if view == "卡片":
                            parts = [self.rect(item.find_element("css selector", part)) for part in
                                     ("h3", "[data-command-line]", ".status-badge, .entry-play",
                                      "button[aria-label='入口操作']")]
                        else:
                            parts = [self.rect(e) for e in item.find_elements("xpath", "./*")]
                        for part in parts:
                            self.assert_inside(part, box, "a part of a %s item" % view)
                        self.assert_apart(parts, view)
        # The long line lost its middle, kept its file name, and is whole in its tooltip.
        self.resize(*DEFAULT_SIZE)
        line = self.row_line("部署生产环境的很长很长的入口名称")
        self.assertEqual(line.get_attribute("textContent"), "/home/…deploy-production.sh --target docs --verbose")
        self.assertIn("…deploy-production.sh", line.get_attribute("textContent"))
        self.assertEqual(line.get_attribute("title"),
                         "/home/someone/projects/site/scripts/deploy-production.sh --target docs --verbose")

    def row_line(self, name):
        return self.app.driver.find_element(
            "xpath", "//main//*[@aria-label=%s]//*[@data-command-line]" % xpath_literal(name))

    def test_the_log_keeps_the_readers_place_while_a_run_prints(self):
        script = self.write_script("talk.sh", "#!/bin/sh\ni=0\nwhile [ $i -lt 900 ]; do echo \"line $i\"; "
                                              "i=$((i+1)); sleep 0.05; done\n")
        self.app.add_entry("话多", script)
        self.app.reload()
        self.app.card("话多").click()
        body = self.app.find_label("日志内容")
        geometry = "const b = arguments[0]; return [b.scrollTop, b.scrollHeight - b.clientHeight]"
        back_button = "//button[starts-with(normalize-space(.), '回到底部')]"

        def following():
            """The run keeps printing and the view stays at its end."""
            grown = self.js(geometry, body)[1]
            self.app.wait_for(lambda: self.js(geometry, body)[1] > grown + 40, "the run stopped printing")
            self.app.wait_for(lambda: abs(self.js(geometry, body)[0] - self.js(geometry, body)[1]) <= 2,
                              "the log does not follow its end: %s" % self.js(geometry, body))
            self.assertFalse(self.app.visible(self.app.driver.find_elements("xpath", back_button)))

        def holds_place():
            """For 3 s of printing the view stays where the reader put it; 回到底部 counts the new lines."""
            time.sleep(0.5)  # a smooth scroll comes to rest
            place, end = self.js(geometry, body)
            self.assertLess(place, end - 100, "the view did not leave the end")
            deadline = time.monotonic() + 3
            while time.monotonic() < deadline:
                top = self.js(geometry, body)[0]
                self.assertLessEqual(abs(top - place), 1, "the log moved from %s to %s" % (place, top))
                time.sleep(0.1)
            self.assertGreater(self.js(geometry, body)[1], end + 200, "the run printed too little meanwhile")
            back = self.app.wait_for(lambda: self.app.visible(self.app.driver.find_elements("xpath", back_button)),
                                     "no 回到底部")
            self.assertRegex(back.text, r"^回到底部 · \d+ 行新输出$")
            return back

        self.app.wait_for(lambda: self.js(geometry, body)[1] > 400, "the log never grew taller than its body")
        following()

        # The wheel takes the reader up; 回到底部 brings the end back.
        ActionChains(self.app.driver).scroll_from_origin(ScrollOrigin.from_element(body), 0, -300).perform()
        holds_place().click()
        following()

        # Keys: PageUp pauses, End is the end again.
        self.js("arguments[0].focus()", body)
        for _ in range(3):
            ActionChains(self.app.driver).send_keys(Keys.PAGE_UP).perform()
        holds_place()
        ActionChains(self.app.driver).send_keys(Keys.END).perform()
        following()

    def test_monospace_face_and_the_palette_path_contrast(self):
        self.app.add_entry("问候", "/usr/bin/printf", arguments="hello")
        self.app.add_entry("再问候", "/usr/bin/printf", arguments="again")
        self.app.reload()
        self.app.card("问候").click()
        self.app.wait_log_text("hello")
        # The log's text is set in DejaVu Sans Mono, told from a Courier-like
        # face by the height of its "x" (0.55 em against 0.42 em), measured
        # with the log's own font stack.
        heights = self.js(
            "const family = getComputedStyle(arguments[0]).fontFamily;"
            "const c = document.createElement('canvas').getContext('2d');"
            "const x = (f) => { c.font = '100px ' + f; return c.measureText('x').actualBoundingBoxAscent; };"
            "return [family, x(family), x('\"DejaVu Sans Mono\"'), x('\"Nimbus Mono PS\"')]",
            self.app.find_label("日志内容"))
        family, used, dejavu, courier = heights
        self.assertTrue(family.startswith('"DejaVu Sans Mono"'), family)
        self.assertEqual(used, dejavu)
        self.assertGreater(abs(dejavu - courier), 5, "the two faces cannot be told apart here")

        # The palette's path line reads at 4.5:1 at least on its row, in both themes.
        # Colours as sRGB through a canvas; the background is every ancestor's painted over the last.
        contrast = (
            "const rgb = (colours) => { const c = document.createElement('canvas').getContext('2d');"
            "  for (const colour of colours) { c.fillStyle = colour; c.fillRect(0, 0, 1, 1); }"
            "  return [...c.getImageData(0, 0, 1, 1).data]; };"
            "const layers = []; for (let e = arguments[0]; e; e = e.parentElement)"
            "  layers.unshift(getComputedStyle(e).backgroundColor);"
            "const lum = ([r, g, b]) => [r, g, b].map(v => v / 255).map(v => v <= 0.04045 ? v / 12.92 :"
            "  ((v + 0.055) / 1.055) ** 2.4).reduce((s, v, i) => s + v * [0.2126, 0.7152, 0.0722][i], 0);"
            "const line = arguments[0].querySelector('.font-mono');"
            "const a = lum(rgb([...layers, getComputedStyle(line).color])), b = lum(rgb(layers));"
            "return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);")
        for theme in ("light", "dark"):
            with self.subTest(theme=theme):
                self.js("localStorage.setItem('talvane-theme', arguments[0])", theme)
                self.app.reload()
                ActionChains(self.app.driver).key_down(Keys.CONTROL).send_keys("k").key_up(Keys.CONTROL).perform()
                self.app.wait_for(lambda: len(self.app.driver.find_elements("css selector", "[role=option]")) == 2,
                                  "the palette does not list both entries")
                # The chosen row and the other one.
                for option in self.app.driver.find_elements("css selector", "[role=option]"):
                    self.assertGreaterEqual(self.js(contrast, option), 4.5, option.get_attribute("aria-label"))
                ActionChains(self.app.driver).send_keys(Keys.ESCAPE).perform()


if __name__ == "__main__":
    unittest.main()
