import re
import subprocess
import time
import unittest

from talvane_e2e import AppTestCase

# The computed text and background colours of the coloured output's spans,
# the panel's own text and background colours, and the theme; with the other
# theme's class put on <html> for the length of the script when asked.
SPAN_COLOURS = """
const [otherTheme] = arguments;
const root = document.documentElement;
if (otherTheme) root.classList.toggle('dark');
try {
  const pre = document.querySelector('pre[data-ansi]');
  const spans = [...pre.querySelectorAll('span')].map((s) => {
    const style = getComputedStyle(s);
    return {text: s.textContent, color: style.color, background: style.backgroundColor,
            inline: s.style.color};
  });
  const panel = document.querySelector('section[aria-label="执行日志"]');
  return {dark: root.classList.contains('dark'), normal: getComputedStyle(pre).color,
          panel: getComputedStyle(panel).backgroundColor, spans};
} finally {
  if (otherTheme) root.classList.toggle('dark');
}
"""


def rgb(css):
    values = [float(v) for v in re.findall(r"[\d.]+", css)[:3]]
    return tuple(values)


def luminance(colour):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    hi, lo = sorted((luminance(a), luminance(b)), reverse=True)
    return (hi + 0.05) / (lo + 0.05)


class LogView(AppTestCase):
    def test_all_sixteen_colours_reverse_video_and_white_on_red_in_both_themes(self):
        lines = ["printf '\\033[3%dmN%d\\033[0m \\033[9%dmB%d\\033[0m\\n'" % (i, i, i, i) for i in range(8)]
        script = self.write_script(
            "colours.sh",
            "#!/bin/sh\n" + "\n".join(lines) + "\n"
            "printf '\\033[37;41mWHITE-ON-RED\\033[0m \\033[7mREVERSE\\033[27m\\n'\n"
            "printf '\\033[38;5;208mORANGE\\033[0m \\033[38;2;1;2;3mNEAR-BLACK\\033[0m\\n'\n")
        self.app.add_entry("十六色", script)
        self.app.reload()
        self.app.card("十六色").click()
        self.app.wait_card_text("十六色", "成功")
        self.app.wait_log_text("NEAR-BLACK")
        themes = set()
        for other_theme in (False, True):
            shown = self.app.driver.execute_script(SPAN_COLOURS, other_theme)
            theme = "dark" if shown["dark"] else "light"
            themes.add(theme)
            panel = shown["panel"]
            spans = {span["text"]: span for span in shown["spans"]}
            names = ["N%d" % i for i in range(8)] + ["B%d" % i for i in range(8)]
            colours = [spans[name]["color"] for name in names]
            # Every one of the 16 has a colour of its own, none the panel's text colour.
            self.assertEqual(len(set(colours)), 16, (theme, colours))
            self.assertNotIn(shown["normal"], colours, theme)
            for name in names:
                self.assertGreaterEqual(contrast(rgb(spans[name]["color"]), rgb(panel)), 3, (theme, name))
            # Pairs with a background read as pairs.
            for name in ("WHITE-ON-RED", "REVERSE"):
                span = spans[name]
                self.assertNotIn(span["background"], ("rgba(0, 0, 0, 0)", "transparent"), (theme, name))
                self.assertGreaterEqual(contrast(rgb(span["color"]), rgb(span["background"])), 4.5,
                                        (theme, name, span))
            self.assertGreater(rgb(spans["WHITE-ON-RED"]["background"])[0],
                               rgb(spans["WHITE-ON-RED"]["background"])[1] + 80, theme)
            # 256 colours and true colour come through, with a stand-in where too faint for the panel.
            self.assertEqual(spans["ORANGE"]["inline"], "rgb(255, 135, 0)")
            self.assertEqual(spans["NEAR-BLACK"]["inline"], "rgb(1, 2, 3)")
            for name in ("ORANGE", "NEAR-BLACK"):
                self.assertGreaterEqual(contrast(rgb(spans[name]["color"]), rgb(panel)), 3, (theme, name))
        self.assertEqual(themes, {"light", "dark"})

    def test_standard_error_is_tinted_with_and_without_colours_in_both_themes(self):
        script = self.write_script(
            "warns.sh",
            "#!/bin/sh\n"
            "echo 'plain out'\nsleep 0.2\n"
            "echo 'warning on stderr' >&2\nsleep 0.2\n"
            "printf '\\033[32mgreen on stderr\\033[0m\\n' >&2\nsleep 0.2\n"
            "echo 'out again'\n")
        self.app.add_entry("警告", script)
        self.app.reload()
        self.app.card("警告").click()
        self.app.wait_card_text("警告", "成功")
        self.app.wait_log_text("out again")
        tinted = """
const [otherTheme] = arguments;
const root = document.documentElement;
if (otherTheme) root.classList.toggle('dark');
try {
  const panel = document.querySelector('section[aria-label="执行日志"]');
  const pre = panel.querySelector('pre');
  return {dark: root.classList.contains('dark'), panel: getComputedStyle(panel).backgroundColor,
          normal: getComputedStyle(pre).color,
          ink: getComputedStyle(root).getPropertyValue('--log-stderr').trim(),
          spans: [...pre.querySelectorAll('.log-stderr')].map((s) => ({text: s.textContent,
                                                                      color: getComputedStyle(s).color}))};
} finally {
  if (otherTheme) root.classList.toggle('dark');
}
"""
        for colours in ("on", "off"):
            if colours == "off":
                self.app.find_label("彩色输出").click()
                self.app.wait_for(lambda: self.app.driver.execute_script(
                    "return document.querySelector('pre[data-ansi]') === null"), "the colours did not go")
            themes = set()
            for other_theme in (False, True):
                shown = self.app.driver.execute_script(tinted, other_theme)
                theme = "dark" if shown["dark"] else "light"
                themes.add(theme)
                texts = "".join(span["text"] for span in shown["spans"])
                where = (colours, theme, shown)
                self.assertIn("warning on stderr", texts, where)
                self.assertNotIn("plain out", texts, where)
                self.assertNotIn("out again", texts, where)
                # With colours, standard error's own green stays green; without, it takes the ink too.
                self.assertEqual("green on stderr" in texts, colours == "off", where)
                for span in shown["spans"]:
                    self.assertNotEqual(span["color"], shown["normal"], where)
                    self.assertGreater(rgb(span["color"])[0], max(rgb(span["color"])[1:]), where)
                    self.assertGreaterEqual(contrast(rgb(span["color"]), rgb(shown["panel"])), 4.5, where)
            self.assertEqual(themes, {"light", "dark"})

    def test_a_silent_run_shows_it_is_alive_without_animations(self):
        self.app.add_entry("静默", "/bin/sleep", arguments="600")
        self.app.reload()
        self.app.card("静默").click()
        self.app.wait_card_text("静默", "运行中")
        self.app.wait_text("等待进程输出…")
        # The card's dot changes once a second.
        step = ("return document.querySelector('article[aria-label=\"静默\"] .status-badge [data-live]')"
                ".getAttribute('data-live')")
        first = self.app.driver.execute_script(step)
        self.app.wait_for(lambda: self.app.driver.execute_script(step) != first,
                          "the running dot did not change")
        self.assertIn("运行中", self.app.card_text("静默"))
        self.assertIn("运行中", self.app.log_text())
        # How long it has run, on the card and in the log's header, counted on the same clock.
        counters = ("return [...document.querySelectorAll('article[aria-label=\"静默\"] [data-elapsed],"
                    " section[aria-label=\"执行日志\"] header [data-elapsed]')].map((c) => c.textContent)")
        seconds = self.app.driver.execute_script(counters)
        self.assertEqual(len(seconds), 2, seconds)
        self.assertRegex(seconds[0], r"^\d+ 秒$")
        self.app.wait_for(lambda: self.app.driver.execute_script(counters) != seconds,
                          "the running time did not change")
        self.app.wait_for(lambda: len(set(self.app.driver.execute_script(counters))) == 1,
                          "the card and the log header count differently")
        # Nothing on the page is animated while the run waits.
        time.sleep(0.5)  # the log panel's own transitions end
        self.assertEqual(self.app.driver.execute_script(
            "return document.getAnimations().filter(a => a.playState === 'running').length"), 0)
        # Minimised, the page is hidden and the dot stands still; shown again, it changes again.
        window = self.app.main_window()
        subprocess.run(["xdotool", "windowminimize", window], check=True)
        self.app.wait_for(lambda: self.app.driver.execute_script("return document.visibilityState") == "hidden",
                          "the minimised page is not hidden")
        hidden = self.app.driver.execute_script(step)
        counted = self.app.driver.execute_script(counters)
        time.sleep(2.5)
        self.assertEqual(self.app.driver.execute_script(step), hidden)
        self.assertEqual(self.app.driver.execute_script(counters), counted)
        subprocess.run(["wmctrl", "-i", "-a", window], check=True)
        self.app.wait_for(lambda: self.app.driver.execute_script("return document.visibilityState") == "visible",
                          "the restored page is not visible")
        shown = self.app.driver.execute_script(step)
        self.app.wait_for(lambda: self.app.driver.execute_script(step) != shown, "the dot did not change again")
        self.app.find_label("终止").click()
        self.app.wait_card_text("静默", "已终止")


if __name__ == "__main__":
    unittest.main()
