import json
import os
import subprocess
import time

from talvane_e2e import AppTestCase


def dialog_windows(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                          capture_output=True, text=True).stdout.split()


def dialog_window(title, timeout=20):
    """The X id of the visible file dialog with this title (GTK's own, as no portal answers)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = dialog_windows(title)
        if found:
            return found[0]
        time.sleep(0.1)
    raise AssertionError("no file dialog titled %r" % title)


def answer_dialog(title, *keys_then_text):
    """Focuses the dialog, presses the keys, types the text, then Return
    until the dialog has gone (the first may only close the location
    entry's completion)."""
    window = dialog_window(title)
    subprocess.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=30)
    *keys, text = keys_then_text
    for key in keys:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=30)
    subprocess.run(["xdotool", "type", "--delay", "20", text], check=True, timeout=60)
    for _ in range(5):
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=30)
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and dialog_windows(title):
            time.sleep(0.1)
        if not dialog_windows(title):
            return
    raise AssertionError("the file dialog %r did not take the path" % title)


class CatalogueFiles(AppTestCase):
    def test_export_and_import_through_the_settings_menu_and_the_file_dialogs(self):
        self.app.add_entry("部署", "/usr/bin/true", group=2, arguments="--fast")
        self.app.reload()
        path = os.path.join(self.home, "exported.json")

        # Exported: the save dialog's proposed name replaced by a whole path.
        self.app.find_label("设置").click()
        self.app.click_text("导出目录…")
        answer_dialog("导出目录", "ctrl+a", path)
        self.app.wait_text("目录已导出到 " + path)
        with open(path, encoding="utf-8") as handle:
            document = json.load(handle)
        self.assertEqual((document["format"], document["version"]), ("talvane-catalogue", 1))
        self.assertEqual([e["name"] for e in document["groups"][1]["entries"]], ["部署"])

        # Imported again: the entry once more, after its namesake, and the
        # report over the window.
        self.app.find_label("设置").click()
        self.app.click_text("导入目录…")
        answer_dialog("导入目录", "ctrl+l", path)
        self.app.wait_text("目录已导入")
        self.app.wait_text("合并到已有分组")
        self.app.wait_text("共导入 1 个入口")
        self.assertEqual(
            self.app.query("SELECT name, arguments, sort_order FROM entries WHERE group_id = 2 "
                           "ORDER BY sort_order"),
            [{"name": "部署", "arguments": "--fast", "sort_order": 0},
             {"name": "部署", "arguments": "--fast", "sort_order": 1}])
        self.app.click_text("关闭", "button")
        self.app.wait_no_text("目录已导入")
        self.app.find_label("服务器").click()
        self.app.wait_for(lambda: self.app.card_names() == ["部署", "部署"], "the import's card is not shown")
