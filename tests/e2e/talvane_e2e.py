"""Drives the real talvane window through WebKitWebDriver."""

import faulthandler
import os
import shutil
import sqlite3
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException, WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.remote.file_detector import UselessFileDetector
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

BINARY = os.environ.get("TALVANE_E2E_BINARY", "")
WORK = os.environ.get("TALVANE_SESSION_WORK", tempfile.gettempdir())


def fnv1a32(text):
    value = 0x811C9DC5
    for byte in text.encode("utf-8"):
        value ^= byte
        value = (value * 0x01000193) & 0xFFFFFFFF
    return value


def method_id(name):
    return fnv1a32("talvane.LauncherService." + name)


def xpath_literal(text):
    if "'" not in text:
        return "'%s'" % text
    if '"' not in text:
        return '"%s"' % text
    parts = text.split("'")
    return "concat(%s)" % ", \"'\", ".join("'%s'" % p for p in parts)


class TalvaneApp:
    """One run of the application on a data folder that outlives it."""

    def __init__(self, data_dir, home, extra_env=None, args=()):
        self.data_dir = data_dir
        self.home = home
        self.extra_env = extra_env or {}
        self.args = tuple(args)
        self.driver = None
        self.service = None

    def start(self):
        env = dict(os.environ)
        env.update({"TALVANE_DATA_DIR": self.data_dir, "HOME": self.home})
        env.update(self.extra_env)
        options = Options()
        options.binary_location = BINARY
        for arg in self.args:
            options.add_argument(arg)
        options.set_capability("browserName", "Talvane")
        log = os.path.join(os.path.dirname(self.data_dir), "webdriver.log")
        # The driver hands its own environment to the application it starts.
        self.service = Service(executable_path="/usr/bin/WebKitWebDriver", env=env, log_path=log)
        self.service.start()
        self.driver = webdriver.Remote(command_executor=self.service.service_url, options=options)
        # Typed paths are text for the page, never files to upload.
        self.driver.file_detector = UselessFileDetector()
        self.driver.set_script_timeout(60)
        self.wait_for(lambda: self.page_ready(), "the page did not load")
        self.wait_loaded()
        return self

    def wait_loaded(self):
        self.wait_for(lambda: "全部入口" in self.text() and "正在加载本地数据" not in self.text(),
                      "the catalogue did not load")

    def page_ready(self):
        try:
            return self.driver.execute_script(
                "return document.readyState === 'complete' && !!window.__talvane")
        except WebDriverException:
            return False

    def quit(self):
        try:
            if self.driver is not None:
                self.driver.quit()
        finally:
            self.driver = None
            if self.service is not None:
                self.service.stop()
                self.service = None
        # The next run must not find this run's window still on the screen.
        self.wait_for(lambda: not visible_windows(), "the window outlived the application", timeout=30)

    def ended(self):
        """The application ended by itself (its window closed, a signal): the
        driver's session goes with it."""
        try:
            if self.driver is not None:
                self.driver.quit()
        except WebDriverException:
            pass  # the session's browser is gone already
        finally:
            self.driver = None
            if self.service is not None:
                self.service.stop()
                self.service = None

    def program_pid(self):
        """The pid of the talvane process that shows the main window."""
        found = subprocess.run(["xdotool", "getwindowpid", self.main_window()],
                               capture_output=True, text=True, check=True)
        return int(found.stdout)

    def main_window(self):
        """The X id of the one visible application window."""
        def only_one():
            windows = visible_windows()
            return windows[0] if len(windows) == 1 else None
        return self.wait_for(only_one, "not exactly one main window: %s" % visible_windows())

    # ---- service calls through the page's own bridge ----

    def call(self, method, *args):
        result = self.driver.execute_async_script(
            """
            const [id, args, done] = arguments;
            window.webkit.messageHandlers.talvane.postMessage({id, args})
              .then((value) => done({ok: true, value}),
                    (error) => done({ok: false, error: String(error && error.message || error)}));
            """,
            method_id(method),
            list(args),
        )
        if not result["ok"]:
            raise RuntimeError(result["error"])
        return result["value"]

    def add_entry(self, name, script_path, group=1, arguments="", icon="", show_terminal=False):
        """Creates an entry through the service, as the editor would."""
        return self.call("CreateEntry", {"groupId": group, "name": name, "icon": icon,
                                         "scriptPath": script_path, "workingDirectory": "",
                                         "arguments": arguments, "showTerminal": show_terminal})

    # ---- what a person sees ----

    def text(self):
        return self.driver.execute_script("return document.body.innerText")

    def wait_for(self, predicate, message, timeout=20):
        deadline = time.monotonic() + timeout
        last_error = None
        while time.monotonic() < deadline:
            try:
                value = predicate()
                if value:
                    return value
            except (WebDriverException, StaleElementReferenceException, AssertionError) as error:
                last_error = error
            time.sleep(0.1)
        raise AssertionError("%s (last error: %s)\npage text:\n%s" % (message, last_error, self.safe_text()))

    def safe_text(self):
        try:
            return self.text()
        except WebDriverException:
            return "<unavailable>"

    def wait_text(self, text, timeout=20):
        return self.wait_for(lambda: text in self.text(), "text %r did not appear" % text, timeout)

    def wait_no_text(self, text, timeout=20):
        return self.wait_for(lambda: text not in self.text(), "text %r did not go" % text, timeout)

    def find_text(self, text, tag="*"):
        literal = xpath_literal(text)
        if tag == "*":
            # The innermost element that carries the text.
            xpath = "//*[normalize-space(.)=%s and not(.//*[normalize-space(.)=%s])]" % (literal, literal)
        else:
            xpath = "//%s[normalize-space(.)=%s]" % (tag, literal)
        return self.wait_for(lambda: self.visible(self.driver.find_elements(By.XPATH, xpath)),
                             "no visible element with text %r" % text)

    def find_label(self, label):
        literal = xpath_literal(label)
        xpath = "//*[@aria-label=%s or @title=%s or @placeholder=%s]" % (literal, literal, literal)
        return self.wait_for(lambda: self.visible(self.driver.find_elements(By.XPATH, xpath)),
                             "no visible element labelled %r" % label)

    @staticmethod
    def visible(elements):
        for element in elements:
            if element.is_displayed():
                return element
        return None

    def click_text(self, text, tag="*"):
        self.find_text(text, tag).click()

    def by_id(self, element_id):
        return self.wait_for(lambda: self.visible(self.driver.find_elements(By.ID, element_id)),
                             "no visible element #%s" % element_id)

    def type_into(self, element, text):
        element.clear()
        element.send_keys(text)

    def card(self, name):
        return self.wait_for(
            lambda: self.visible(self.driver.find_elements(
                By.XPATH, "//article[@aria-label=%s]" % xpath_literal(name))),
            "no card for %r" % name)

    def card_text(self, name):
        return self.card(name).get_attribute("innerText")

    def wait_card_text(self, name, text, timeout=20):
        return self.wait_for(lambda: text in self.card_text(name),
                             "card %r never showed %r" % (name, text), timeout)

    def card_names(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('article[aria-label]')].map(a => a.getAttribute('aria-label'))")

    def log_text(self):
        panel = self.find_label("执行日志")
        return panel.get_attribute("innerText")

    def wait_log_text(self, text, timeout=20):
        return self.wait_for(lambda: text in self.log_text(), "log never showed %r" % text, timeout)

    def reload(self):
        self.driver.refresh()
        self.wait_for(lambda: self.page_ready(), "the page did not reload")
        self.wait_loaded()

    def local_storage(self, key):
        return self.driver.execute_script("return window.localStorage.getItem(arguments[0])", key)

    def screenshot(self, path):
        # The whole X screen: WebDriver's own screenshot can stall under Xvfb.
        subprocess.run(["import", "-window", "root", path], timeout=20, check=False,
                       capture_output=True)

    # ---- what the service stored ----

    def db(self):
        connection = sqlite3.connect(os.path.join(self.data_dir, "talvane.db"), timeout=10)
        connection.row_factory = sqlite3.Row
        return connection

    def query(self, sql, *params):
        with self.db() as connection:
            return [dict(row) for row in connection.execute(sql, params)]


class AppTestCase(unittest.TestCase):
    """A fresh data folder and home per test; the app started on them."""

    extra_env = None

    # A test that hangs is stopped with a traceback of where it hung.
    time_limit = 180

    def setUp(self):
        faulthandler.dump_traceback_later(self.time_limit, exit=True)
        self.root = tempfile.mkdtemp(prefix="case-", dir=WORK)
        self.data_dir = os.path.join(self.root, "data")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.app = TalvaneApp(self.data_dir, self.home, self.extra_env).start()

    def tearDown(self):
        if self._outcome_failed():
            try:
                self.app.screenshot(os.path.join(WORK, self.id() + ".png"))
            except Exception:  # the window may be gone already
                pass
        self.app.quit()
        shutil.rmtree(self.root, ignore_errors=True)
        faulthandler.cancel_dump_traceback_later()

    def _outcome_failed(self):
        outcome = getattr(self, "_outcome", None)
        errors = getattr(outcome, "errors", None) or []
        result = getattr(outcome, "result", None)
        if result is not None and hasattr(result, "failures"):
            return bool(result.failures or result.errors)
        return any(exc for _, exc in errors)

    def restart(self):
        self.app.quit()
        self.app = TalvaneApp(self.data_dir, self.home, self.extra_env).start()

    def write_script(self, name, body, mode=0o755):
        path = os.path.join(self.home, name)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(body)
        os.chmod(path, mode)
        return path


def visible_windows():
    """X ids of the visible windows titled like the application's."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Talvane$"],
                           capture_output=True, text=True)
    return found.stdout.split()


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs)
