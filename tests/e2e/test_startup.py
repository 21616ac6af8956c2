import unittest

from talvane_e2e import AppTestCase


class StartUp(AppTestCase):
    def test_first_start_shows_the_default_groups(self):
        self.assertEqual(self.app.driver.title, "Talvane")
        state = self.app.call("GetState")
        self.assertEqual([g["name"] for g in state["groups"]], ["开发", "服务器", "日常工具"])
        for name in ("开发", "服务器", "日常工具"):
            self.app.wait_text(name)
        rows = self.app.query("SELECT id, name FROM groups ORDER BY id")
        self.assertEqual([r["id"] for r in rows], [1, 2, 3])


if __name__ == "__main__":
    unittest.main()
