"""Screenshots of the real window for the README (light and dark)."""

import os
import subprocess
import time
import unittest

from talvane_e2e import AppTestCase

OUT = os.environ.get("TALVANE_SCREENSHOTS_DIR", "")


class Screenshots(AppTestCase):
    def shoot(self, name):
        time.sleep(0.5)  # let transitions settle
        window = self.app.main_window()
        subprocess.run(["import", "-window", window, os.path.join(OUT, name)], check=True, timeout=30)

    def test_make_screenshots(self):
        if not OUT:
            self.skipTest("TALVANE_SCREENSHOTS_DIR is not set")
        os.makedirs(OUT, exist_ok=True)
        self.write_script("build.sh", "#!/bin/sh\necho '构建前端…'\nfor i in 1 2 3; do echo \"step $i/3 ok\"; done\necho 完成\n")
        # Written from the home folder, as a user would: the editor shows no scratch path.
        entries = [("构建前端", "~/build.sh", 1, "emoji:🚀"), ("后端服务", "python3", 1, "Server"),
                   ("同步代码", "git", 1, "GitBranch"), ("查看磁盘", "df", 2, "HardDrive"),
                   ("日志清理", "/usr/bin/true", 3, "Trash2")]
        for name, path, group, icon in entries:
            self.app.add_entry(name, path, group=group, icon=icon)
        self.app.reload()
        self.app.card("构建前端").click()
        self.app.wait_card_text("构建前端", "成功")
        self.app.wait_log_text("完成")
        self.app.driver.execute_script("document.activeElement && document.activeElement.blur()")
        self.shoot("main-light.png")

        self.app.find_label("外观：跟随系统").click()
        self.app.click_text("深色模式")
        self.app.wait_for(lambda: self.app.driver.execute_script(
            "return document.documentElement.classList.contains('dark')"), "dark theme")
        self.shoot("main-dark.png")

        self.app.card("构建前端").find_element("xpath", ".//*[@aria-label='入口操作']").click()
        self.app.click_text("编辑入口", "*[@role='menuitem']")
        self.app.wait_text("保存入口")
        self.shoot("editor-dark.png")


if __name__ == "__main__":
    unittest.main()
