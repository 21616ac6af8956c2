"""The window figures, measured through WebKitWebDriver on the real window.

2. Output throughput in the window: an entry writing BYTES of text lines, run
   by a click on its card; time from the click to the card's final status, as
   the page sees it, against the same run through the headless driver (figure
   1, passed in); and the longest gap between animation frames on the page
   during the run. Then the stop button during a run that writes without
   end: from the click to the card's stopped status, against stopping a run
   that writes nothing (`sleep`).
3. Start-up: from exec of the program to the first group's name in the page's
   DOM, against the floor window (a bare GTK window with a web view showing a
   static page from a compiled-in resource).
4. Memory: total RSS and PSS of the program and every process under it (the
   web processes) after start with 500 entries, against the floor window.
9. CPU of the window while runs are alive: the share of one core used by the
   program and every process under it (the web processes, not the runs),
   averaged over a stretch of seconds, with the page idle, with 1 and with 10
   runs that print nothing (`sleep`), and with 1 run printing 100 lines a
   second while its log is shown.
10. A long run in the window: one run printing 100 lines a second for 10
   minutes (2 with --quick), its log shown; RSS of the program and of its web
   process 10 s into the run and at its end, the growth between, and the
   longest gap between animation frames in the run's last minute.

Run by bench/run on a desktop of its own (tests/e2e/desktop_session, whose
scratch folder is the default --work). One line per figure on standard
output; details on standard error.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import JavascriptException, WebDriverException
from selenium.webdriver.common.by import By
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

MIB = 1 << 20
FIRST_GROUP = "开发"


def detail(text):
    print("   " + text, file=sys.stderr, flush=True)


class Headless:
    """The headless driver on a data folder, for preparing catalogues."""

    def __init__(self, binary, data_dir):
        env = dict(os.environ, TALVANE_DATA_DIR=data_dir)
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.next_id = 1

    def call(self, method, *args):
        call_id = self.next_id
        self.next_id += 1
        line = json.dumps({"id": call_id, "method": method, "args": list(args)}) + "\n"
        self.proc.stdin.write(line.encode())
        self.proc.stdin.flush()
        while True:
            raw = self.proc.stdout.readline()
            if not raw:
                raise RuntimeError("the headless driver ended")
            message = json.loads(raw)
            if message.get("id") == call_id:
                if "error" in message:
                    raise RuntimeError("%s failed: %s" % (method, message["error"]))
                return message["result"]

    def close(self):
        self.proc.stdin.close()
        self.proc.stdout.read()
        self.proc.wait()


def prepare_catalogue(headless_binary, data_dir, entries):
    """A data folder with the default groups and the given entries (name, path,
    arguments). The folder starts empty: a catalogue left by an earlier run in
    the same work folder would add up."""
    shutil.rmtree(data_dir, ignore_errors=True)
    os.makedirs(data_dir)
    driver = Headless(headless_binary, data_dir)
    try:
        groups = driver.call("GetState")["groups"]
        for index, (name, path, arguments) in enumerate(entries):
            group = groups[index % len(groups)]["id"]
            driver.call("CreateEntry", {"groupId": group, "name": name, "icon": "Terminal",
                                        "scriptPath": path, "workingDirectory": "",
                                        "arguments": arguments, "showTerminal": False})
    finally:
        driver.close()


class Launch:
    """One start of a program through WebKitWebDriver, with the exec time and
    pid written by a wrapper script just before it execs the program."""

    def __init__(self, work, name, binary, data_dir, home):
        # WebKitWebDriver waits without end for a browser that never starts.
        if not os.access(binary, os.X_OK):
            raise RuntimeError("%s: no such program" % binary)
        self.stamp = os.path.join(work, name + ".stamp")
        wrapper = os.path.join(work, name + "-launch")
        # Written every time: an earlier run in the same work folder may have
        # started another binary under the same name.
        with open(wrapper, "w") as handle:
            handle.write('#!/bin/bash\necho "$EPOCHREALTIME $$" > "$TALVANE_BENCH_STAMP"\n'
                         'exec "%s" "$@"\n' % binary)
        os.chmod(wrapper, 0o755)
        if os.path.exists(self.stamp):
            os.unlink(self.stamp)
        env = dict(os.environ, TALVANE_DATA_DIR=data_dir, HOME=home, TALVANE_BENCH_STAMP=self.stamp)
        options = Options()
        options.binary_location = wrapper
        options.set_capability("browserName", "Talvane")
        self.service = Service(executable_path="/usr/bin/WebKitWebDriver", env=env,
                               log_path=os.path.join(work, name + "-webdriver.log"))
        self.service.start()
        self.driver = webdriver.Remote(command_executor=self.service.service_url, options=options)
        self.driver.set_script_timeout(600)

    def exec_time_and_pid(self):
        for _ in range(100):
            if os.path.exists(self.stamp):
                text = open(self.stamp).read().split()
                if len(text) == 2:
                    return float(text[0].replace(",", ".")), int(text[1])
            time.sleep(0.05)
        raise RuntimeError("the launch wrapper wrote no stamp")

    def quit(self):
        try:
            self.driver.quit()
        except WebDriverException:
            pass
        self.service.stop()


# Resolves with the wall-clock time (ms) at which an element whose own text is
# the given text entered the DOM of the program's page; {already: true} when
# it was there before this script ran (then `at` is only an upper bound, and
# `parsed` the document's DOMContentLoaded time).
WAIT_FOR_TEXT = """
const [text, done] = arguments;
if (location.protocol !== 'app:') { done({notYet: true}); return; }
const xpath = "//*[normalize-space(text())=" + JSON.stringify(text).replace(/"/g, "'") + "]";
const found = () => document.evaluate(xpath, document, null,
    XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue !== null;
if (found()) {
  // Already there: the time it was parsed is known only for text in the HTML
  // itself (the floor's static page): DOMContentLoaded.
  const nav = performance.getEntriesByType('navigation')[0];
  const parsed = nav ? performance.timeOrigin + nav.domContentLoadedEventStart : 0;
  done({already: true, at: Date.now(), origin: performance.timeOrigin, parsed: parsed});
  return;
}
const observer = new MutationObserver(() => {
  if (found()) {
    observer.disconnect();
    const nav = performance.getEntriesByType('navigation')[0];
    done({already: false, at: Date.now(), origin: performance.timeOrigin,
          parsed: nav ? performance.timeOrigin + nav.domContentLoadedEventStart : 0});
  }
});
observer.observe(document, {subtree: true, childList: true, characterData: true});
"""


def wait_for_text(driver, text, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            answer = driver.execute_async_script(WAIT_FOR_TEXT, text)
        except (JavascriptException, WebDriverException):
            answer = {"notYet": True}  # still on the blank page, or navigating
        if answer and not answer.get("notYet"):
            return answer
        time.sleep(0.005)
    raise RuntimeError("%r did not appear" % text)


def process_tree(root):
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as handle:
                stat = handle.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        parents[int(name)] = int(fields[1])
    tree = [root]
    for pid in tree:
        tree.extend(child for child, parent in parents.items() if parent == pid)
    return tree


def cpu_seconds_of(root):
    """{(pid, name): user+system CPU seconds} of the process and its descendants."""
    ticks = os.sysconf("SC_CLK_TCK")
    times = {}
    for pid in process_tree(root):
        try:
            with open("/proc/%d/stat" % pid) as handle:
                stat = handle.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        fields = stat[stat.rindex(")") + 2:].split()
        times[(pid, name)] = (int(fields[11]) + int(fields[12])) / ticks
    return times


def memory_of(root):
    """(RSS MiB, PSS MiB, [(name, rss, pss)]) of the process and its descendants."""
    parts = [(key[1], rss, pss) for key, rss, pss in memory_of_each(root)]
    return sum(p[1] for p in parts), sum(p[2] for p in parts), parts


def memory_of_each(root):
    """[((pid, name), RSS MiB, PSS MiB)] of the process and each of its
    descendants (those without memory of their own, zombies, left out)."""
    parts = []
    for pid in process_tree(root):
        try:
            with open("/proc/%d/comm" % pid) as handle:
                name = handle.read().strip()
            values = {}
            with open("/proc/%d/smaps_rollup" % pid) as handle:
                for line in handle:
                    key, _, rest = line.partition(":")
                    if key in ("Rss", "Pss"):
                        values[key] = int(rest.split()[0]) / 1024
        except OSError:
            continue
        if values:
            parts.append(((pid, name), values["Rss"], values["Pss"]))
    return parts


# ---- 3: start-up ----

# The page's first contentful paint (ms from its time origin), or null.
FIRST_PAINT = """
const paint = performance.getEntriesByName('first-contentful-paint')[0];
return paint ? paint.startTime : null;
"""


def startup_once(args, name, binary, data_dir, home, static_text):
    """Seconds from exec to the first group in the DOM, and whether that is
    only an upper bound. static_text: the name is in the page's HTML itself
    (the floor), so when it was there before the watch began, the document's
    DOMContentLoaded time is when it entered the DOM."""
    launch = Launch(args.work, name, binary, data_dir, home)
    try:
        answer = wait_for_text(launch.driver, FIRST_GROUP)
        exec_at, _ = launch.exec_time_and_pid()
        at = answer["at"]
        bounded = answer["already"]
        # The first contentful paint: where the first group is found only
        # after it was there (a fast machine), this says when it was drawn.
        paint = launch.driver.execute_script(FIRST_PAINT)
        detail("%s: from exec: navigation start %.0f ms, DOMContentLoaded %.0f ms, first group "
               "%s%.0f ms, first contentful paint %s" % (
                   name, answer["origin"] - exec_at * 1e3, answer["parsed"] - exec_at * 1e3,
                   "before " if answer["already"] else "", at - exec_at * 1e3,
                   "%.0f ms" % (answer["origin"] + paint - exec_at * 1e3) if paint else "none"))
        if answer["already"] and static_text and answer.get("parsed"):
            at = answer["parsed"]
            bounded = False
        return (at / 1000.0 - exec_at), bounded
    finally:
        launch.quit()


def figure_startup(args):
    runs = 3 if args.quick else 9
    home = os.path.join(args.work, "home")
    data_dir = os.path.join(args.work, "startup-data")
    prepare_catalogue(args.headless, data_dir,
                      [("条目 %d" % i, "/usr/bin/true", "") for i in range(12)])
    app_times, floor_times, bounds = [], [], 0
    if not args.quick:  # a first start of each fills the caches (fonts, shaders)
        startup_once(args, "app", args.app, data_dir, home, False)
        startup_once(args, "floor", args.floor, data_dir, home, True)
    for index in range(runs):
        seconds, already = startup_once(args, "app", args.app, data_dir, home, False)
        app_times.append(seconds)
        bounds += already
        floor_seconds, floor_already = startup_once(args, "floor", args.floor, data_dir, home,
                                                    True)
        floor_times.append(floor_seconds)
        bounds += floor_already
        detail("start %d: app %.0f ms, floor %.0f ms%s" % (
            index + 1, seconds * 1e3, floor_seconds * 1e3,
            " (upper bound)" if already or floor_already else ""))
    app, floor = statistics.median(app_times), statistics.median(floor_times)
    print("3 start-up (exec to the first group in the page, median of %d): %.0f ms | floor window "
          "%.0f ms | ratio %.2f%s" % (runs, app * 1e3, floor * 1e3, app / floor,
                                      " (%d starts only bounded)" % bounds if bounds else ""),
          flush=True)


# ---- 4: memory ----

def memory_once(args, name, binary, data_dir, home, wait_text):
    launch = Launch(args.work, name, binary, data_dir, home)
    try:
        wait_for_text(launch.driver, FIRST_GROUP)
        if wait_text:
            deadline = time.monotonic() + 60
            while wait_text not in launch.driver.execute_script("return document.body.textContent"):
                if time.monotonic() > deadline:
                    raise RuntimeError("%r did not appear" % wait_text)
                time.sleep(0.1)
        time.sleep(1.5 if args.quick else 3)  # let start-up work settle
        _, pid = launch.exec_time_and_pid()
        return memory_of(pid)
    finally:
        launch.quit()


def figure_memory(args):
    runs = 1 if args.quick else 3
    home = os.path.join(args.work, "home")
    data_dir = os.path.join(args.work, "memory-data")
    prepare_catalogue(args.headless, data_dir,
                      [("条目 %03d" % i, "~/scripts/task-%d.sh" % i, "--item %d" % i)
                       for i in range(500)])
    app, floor = [], []
    for _ in range(runs):
        # The page draws only the cards on screen: the header's count says
        # that all 500 are there.
        app.append(memory_once(args, "app", args.app, data_dir, home, "500 个入口"))
        floor.append(memory_once(args, "floor", args.floor, data_dir, home, None))
    for label, samples in (("app", app), ("floor", floor)):
        detail("%s: %s" % (label, ", ".join("%s %.0f/%.0f" % part for part in samples[-1][2])))
    rss = statistics.median(s[0] for s in app)
    pss = statistics.median(s[1] for s in app)
    floor_rss = statistics.median(s[0] for s in floor)
    floor_pss = statistics.median(s[1] for s in floor)
    print("4 memory after start with 500 entries: RSS %.0f MiB, PSS %.0f MiB (%d processes) | "
          "floor window RSS %.0f MiB, PSS %.0f MiB (%d processes) | ratio RSS %.2f, PSS %.2f"
          % (rss, pss, len(app[-1][2]), floor_rss, floor_pss, len(floor[-1][2]),
             rss / floor_rss, pss / floor_pss), flush=True)


# ---- 9: CPU of the window while runs are alive ----

def window_cpu_share(pid, seconds):
    """Share of one core used by the program and its descendants other than
    the runs' processes over the next `seconds`: the total, and per process."""
    def window_seconds():
        return {key: value for key, value in cpu_seconds_of(pid).items()
                if key[1] not in ("sleep", "sh", "printer.sh")}
    before, start = window_seconds(), time.monotonic()
    time.sleep(seconds)
    after, elapsed = window_seconds(), time.monotonic() - start
    parts = {key[1]: (value - before.get(key, 0.0)) / elapsed for key, value in after.items()}
    return sum(parts.values()), parts


def bridge_call(driver, method, *args):
    """A service call through the page's bridge, as the page makes it."""
    method_id = 0x811C9DC5
    for byte in ("talvane.LauncherService." + method).encode():
        method_id = ((method_id ^ byte) * 0x01000193) & 0xFFFFFFFF
    answer = driver.execute_async_script(
        "const [id, args, done] = arguments;"
        "window.webkit.messageHandlers.talvane.postMessage({id, args})"
        ".then((value) => done({ok: true, value}), (error) => done({ok: false, error: String(error)}));",
        method_id, list(args))
    if not answer["ok"]:
        raise RuntimeError("%s failed: %s" % (method, answer["error"]))
    return answer["value"]


# Scrolls the entry grid until the named card is drawn (the grid draws only
# the cards in view), then brings it into view; false when it never came.
SCROLL_TO_CARD = """
const [name] = args;
const selector = 'article[aria-label="' + CSS.escape(name) + '"]';
const first = document.querySelector('article[aria-label]');
let scroller = first && first.parentElement;
while (scroller && !(scroller.scrollHeight > scroller.clientHeight &&
                     /auto|scroll/.test(getComputedStyle(scroller).overflowY))) {
  scroller = scroller.parentElement;
}
for (let top = 0; ; top += 100) {
  const card = document.querySelector(selector);
  if (card) { card.scrollIntoView({block: 'center'}); return true; }
  if (!scroller || top > scroller.scrollHeight) return false;
  scroller.scrollTop = top;
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}
"""


def card_in_view(driver, name):
    driver.set_script_timeout(60)
    found = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "(async (args) => {" + SCROLL_TO_CARD + "})(arguments).then(done, () => done(false));", name)
    if not found:
        raise RuntimeError("no card for %s" % name)
    return driver.find_element(By.CSS_SELECTOR, 'article[aria-label="%s"]' % name)


def wait_badge(driver, name, status):
    deadline = time.monotonic() + 30
    while badge_status(driver, name) != status:
        if time.monotonic() > deadline:
            raise RuntimeError("%s never showed %s" % (name, status))
        time.sleep(0.05)


def write_printer(work):
    """A script printing about 100 numbered lines a second, without end."""
    printer = os.path.join(work, "printer.sh")
    with open(printer, "w") as handle:
        handle.write("#!/bin/sh\nn=0\nwhile :; do\n  i=0\n  while [ $i -lt 100 ]; do\n"
                     "    n=$((n + 1)); i=$((i + 1)); echo \"line $n of the printing run\"\n"
                     "    sleep 0.01\n  done\ndone\n")
    os.chmod(printer, 0o755)
    return printer


def write_paced_printer(work):
    """A script printing 100 numbered lines a second without end, paced by the
    clock: a busy machine delays lines but does not lower the rate."""
    printer = os.path.join(work, "paced-printer.py")
    with open(printer, "w") as handle:
        handle.write("#!/usr/bin/python3\nimport sys, time\nstart = time.monotonic()\nn = 0\n"
                     "while True:\n    n += 1\n"
                     "    sys.stdout.write('line %d of the printing run\\n' % n)\n"
                     "    sys.stdout.flush()\n"
                     "    time.sleep(max(0.0, start + n / 100 - time.monotonic()))\n")
    os.chmod(printer, 0o755)
    return printer


def figure_window_cpu(args):
    seconds = 5 if args.quick else 10
    home = os.path.join(args.work, "home")
    data_dir = os.path.join(args.work, "cpu-data")
    printer = write_printer(args.work)
    silent = ["静默 %d" % i for i in range(10)]
    talker = "每秒百行"
    prepare_catalogue(args.headless, data_dir,
                      [(name, "/bin/sleep", "600") for name in silent] + [(talker, printer, "")])
    launch = Launch(args.work, "app", args.app, data_dir, home)
    shares = []
    try:
        driver = launch.driver
        wait_for_text(driver, silent[-1])
        _, pid = launch.exec_time_and_pid()
        time.sleep(3)  # let start-up work settle
        cases = [("idle", []), ("1 silent run", silent[:1]), ("10 silent runs", silent[1:]),
                 ("1 run printing 100 lines/s, log shown", [talker])]
        for label, starts in cases:
            if starts == [talker]:
                # Only the printing run, its log in the panel.
                ids = {entry["name"]: entry["id"] for entry in bridge_call(driver, "GetState")["entries"]}
                for name in silent:
                    bridge_call(driver, "StopEntry", ids[name])
                    wait_badge(driver, name, "stopped")
            for name in starts:
                card_in_view(driver, name).click()
                wait_badge(driver, name, "running")
            time.sleep(2)
            share, parts = window_cpu_share(pid, seconds)
            detail("%s: %.1f %% of one core over %d s (%s)" % (label, share * 100, seconds, ", ".join(
                "%s %.1f %%" % (name, part * 100) for name, part in sorted(parts.items()))))
            shares.append((label, share))
        driver.find_element(By.CSS_SELECTOR, STOP_BUTTON).click()
        wait_badge(driver, talker, "stopped")
    finally:
        launch.quit()
    idle = shares[0][1]
    print("9 CPU of the window (share of one core over %d s): %s | floor the idle window %.1f %% | "
          "above idle %s" % (
              seconds, ", ".join("%s %.1f %%" % (label, share * 100) for label, share in shares[1:]),
              idle * 100, ", ".join("%+.1f" % ((share - idle) * 100) for _, share in shares[1:])),
          flush=True)


# ---- 10: a long run printing in the window ----

# The longest gap between animation frames ending in each second since the
# script ran (page clock), kept per second so that any stretch can be read.
WATCH_FRAMES = """
const w = window.__talvaneSoak = {start: performance.now(), last: null, frames: 0, worst: {}};
const tick = (t) => {
  if (w.last !== null && t > w.last) {
    const second = Math.floor((t - w.start) / 1000);
    w.worst[second] = Math.max(w.worst[second] || 0, t - w.last);
    w.frames += 1;
  }
  w.last = t;
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""

# The frames so far: seconds since the watch began, frames, the worst gap of
# each second, and the gap still open (from the last frame to now).
READ_FRAMES = """
const w = window.__talvaneSoak, now = performance.now();
return {now: (now - w.start) / 1000, frames: w.frames, worst: w.worst,
        open: w.last === null ? 0 : now - w.last};
"""

# What the page holds of the log (details only): elements in the document and
# in the log body, and the log body's text length and last line.
READ_LOG = """
const body = document.querySelector('[aria-label="日志内容"]');
const text = body ? body.textContent : '';
const lines = text.trimEnd().split('\\n');
return {nodes: document.getElementsByTagName('*').length,
        logNodes: body ? body.getElementsByTagName('*').length : 0,
        logText: text.length, lastLine: lines[lines.length - 1]};
"""


def longest_gap(frames, since):
    """The longest frame gap (ms) that ended at or after `since` seconds of the
    watch, the gap still open at its end included."""
    gaps = [gap for second, gap in frames["worst"].items() if int(second) >= int(since)]
    return max(gaps + [frames["open"]])


def window_memory(pid):
    """RSS MiB of the program itself and of its web process(es) (the runs left out)."""
    app = web = 0.0
    for (each, name), rss, _ in memory_of_each(pid):
        if each == pid:
            app += rss
        elif name.startswith("WebKitWebProces"):
            web += rss
    return app, web


def figure_soak(args):
    seconds = 120 if args.quick else 600
    start_at = 10
    sample_every = 15 if args.quick else 30
    home = os.path.join(args.work, "home")
    data_dir = os.path.join(args.work, "soak-data")
    talker = "每秒百行"
    prepare_catalogue(args.headless, data_dir, [(talker, write_paced_printer(args.work), "")])
    launch = Launch(args.work, "app", args.app, data_dir, home)
    try:
        driver = launch.driver
        wait_for_text(driver, talker)
        _, pid = launch.exec_time_and_pid()
        time.sleep(3)  # let start-up work settle
        driver.execute_script(WATCH_FRAMES)
        time.sleep(5)
        idle = longest_gap(driver.execute_script(READ_FRAMES), 0)
        card_in_view(driver, talker).click()
        clicked = time.monotonic()
        wait_badge(driver, talker, "running")
        samples = []
        for at in [start_at] + list(range(sample_every, seconds, sample_every)) + [seconds]:
            time.sleep(max(0.0, clicked + at - time.monotonic()))
            if at == seconds:
                frames = driver.execute_script(READ_FRAMES)
            app, web = window_memory(pid)
            log = driver.execute_script(READ_LOG)
            samples.append((at, app, web))
            detail("soak %3d s: program RSS %.1f MiB, web process RSS %.1f MiB; page: %d elements, "
                   "%d in the log body, %d characters of log, last line %r" % (
                       at, app, web, log["nodes"], log["logNodes"], log["logText"], log["lastLine"]))
            if at == start_at:
                first_line = log["lastLine"]
        detail("soak: " + ", ".join("%s %.0f/%.0f" % (name[1], rss, pss)
                                    for name, rss, pss in memory_of_each(pid)))
        gap = longest_gap(frames, frames["now"] - 60)
        detail("soak: %d frames in %.0f s, longest gap in the last minute %.0f ms, over the "
               "whole watch %.0f ms; printed from %r to %r" % (
                   frames["frames"], frames["now"], gap, longest_gap(frames, 0), first_line,
                   log["lastLine"]))
        driver.find_element(By.CSS_SELECTOR, STOP_BUTTON).click()
        wait_badge(driver, talker, "stopped")
    finally:
        launch.quit()
    _, app0, web0 = samples[0]
    _, app1, web1 = samples[-1]
    print("10 soak, one run printing 100 lines/s for %d s, its log shown (%d s to the end): "
          "web process RSS %.0f -> %.0f MiB (%+.1f), program RSS %.0f -> %.0f MiB (%+.1f); "
          "longest frame gap in the last minute %.0f ms | floor the idle page's longest gap over "
          "5 s %.0f ms; growth target at most 10 MiB each | ratio %.1f" % (
              seconds, seconds - start_at, web0, web1, web1 - web0, app0, app1, app1 - app0, gap,
              idle, gap / idle), flush=True)


# ---- 2: throughput in the window ----

# Installed before the click: the click time, the time the card shows a final
# status, and the gaps between animation frames in between (page clock, ms).
WATCH_RUN = """
const [name] = arguments;
const b = window.__talvaneBench = {clickAt: null, doneAt: null, status: null, maxGap: 0,
                                   frames: 0, idleMaxGap: 0, idleFrames: 0, last: null};
document.addEventListener('click', () => {
  if (b.clickAt === null) b.clickAt = performance.now();
}, true);
const badge = 'article[aria-label="' + CSS.escape(name) + '"] .status-badge';
const check = () => {
  if (b.clickAt === null || b.doneAt !== null) return;
  const element = document.querySelector(badge);
  const status = element && element.getAttribute('data-status');
  if (status && status !== 'running') {
    b.doneAt = performance.now();
    b.status = status;
    if (b.last !== null) b.maxGap = Math.max(b.maxGap, b.doneAt - b.last);
  }
};
new MutationObserver(check).observe(document.body,
    {subtree: true, childList: true, attributes: true, attributeFilter: ['data-status']});
const tick = (t) => {
  if (b.last !== null && t > b.last) {
    if (b.clickAt === null) {
      b.idleMaxGap = Math.max(b.idleMaxGap, t - b.last);
      b.idleFrames += 1;
    } else if (b.doneAt === null) {
      b.maxGap = Math.max(b.maxGap, t - b.last);
      b.frames += 1;
    }
  }
  b.last = t;
  if (b.doneAt === null) requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
"""


# Installed before a stop: the wall-clock time (ms) at which the card of the
# named entry shows a final status after a click on the log's stop button.
WATCH_STOP = """
const [name] = arguments;
const s = window.__talvaneStop = {clickAt: null, doneAt: null, status: null};
document.addEventListener('click', (event) => {
  if (s.clickAt === null && event.target.closest && event.target.closest('button[aria-label="终止"]')) {
    s.clickAt = Date.now();
  }
}, true);
const badge = 'article[aria-label="' + CSS.escape(name) + '"] .status-badge';
const check = () => {
  if (s.clickAt === null || s.doneAt !== null) return;
  const element = document.querySelector(badge);
  const status = element && element.getAttribute('data-status');
  if (status && status !== 'running') {
    s.doneAt = Date.now();
    s.status = status;
  }
};
new MutationObserver(check).observe(document.body,
    {subtree: true, childList: true, attributes: true, attributeFilter: ['data-status']});
"""

STOP_BUTTON = 'section[aria-label="执行日志"] button[aria-label="终止"]'


def badge_status(driver, name):
    return driver.execute_script(
        "const e = document.querySelector('article[aria-label=\"' + CSS.escape(arguments[0]) + "
        "'\"] .status-badge'); return e && e.getAttribute('data-status');", name)


def stop_once(driver, name, running_seconds):
    """Starts the entry by a click on its card, lets it run, clicks the log's
    stop button: ms from the click (wall clock) to the card's final status."""
    driver.execute_script(WATCH_STOP, name)
    driver.find_element(By.CSS_SELECTOR, 'article[aria-label="%s"]' % name).click()
    deadline = time.monotonic() + 30
    while badge_status(driver, name) != "running":
        if time.monotonic() > deadline:
            raise RuntimeError("%s did not start" % name)
        time.sleep(0.05)
    time.sleep(running_seconds)
    clicked = time.time() * 1000
    driver.find_element(By.CSS_SELECTOR, STOP_BUTTON).click()
    deadline = time.monotonic() + 60
    while True:
        state = driver.execute_script("return window.__talvaneStop")
        if state["doneAt"] is not None:
            break
        if time.monotonic() > deadline:
            raise RuntimeError("%s did not stop" % name)
        time.sleep(0.02)
    detail("stop %s: %.0f ms from the click, %.0f ms from the page seeing it, status %s" % (
        name, state["doneAt"] - clicked, state["doneAt"] - state["clickAt"], state["status"]))
    return state["doneAt"] - clicked


def figure_window_throughput(args):
    runs = 1 if args.quick else 3
    home = os.path.join(args.work, "home")
    data_dir = os.path.join(args.work, "throughput-data")
    name = "输出 %d MiB" % (args.bytes // MIB)
    endless, quiet = "输出不停", "静默运行"
    prepare_catalogue(args.headless, data_dir, [(name, args.generator, str(args.bytes)),
                                                (endless, args.generator, str(1 << 50)),
                                                (quiet, "/bin/sleep", "1000")])
    times, gaps, frames, idle_gaps, stops, quiet_stops = [], [], [], [], [], []
    for index in range(runs):
        launch = Launch(args.work, "app", args.app, data_dir, home)
        try:
            driver = launch.driver
            wait_for_text(driver, name)
            driver.execute_script(WATCH_RUN, name)
            time.sleep(2)  # the idle page's frames: the floor of the frame gaps
            _, pid = launch.exec_time_and_pid()
            cpu_before = cpu_seconds_of(pid)
            driver.find_element(By.CSS_SELECTOR, 'article[aria-label="%s"]' % name).click()
            deadline = time.monotonic() + 900
            while True:
                state = driver.execute_script("return window.__talvaneBench")
                if state["doneAt"] is not None:
                    break
                if time.monotonic() > deadline:
                    raise RuntimeError("the run did not finish in the window")
                time.sleep(0.1)
            cpu_after = cpu_seconds_of(pid)
            detail("CPU seconds during the run: " + ", ".join(
                "%s %.2f" % (key[1], cpu_after[key] - cpu_before.get(key, 0.0))
                for key in sorted(cpu_after, key=lambda k: k[0])))
            if state["status"] != "success":
                raise RuntimeError("the run ended with status %s" % state["status"])
            seconds = (state["doneAt"] - state["clickAt"]) / 1000.0
            times.append(seconds)
            gaps.append(state["maxGap"])
            frames.append(state["frames"])
            idle_gaps.append(state["idleMaxGap"])
            detail("window run %d: %.3f s, %d frames, longest gap %.0f ms (idle before: %d frames, "
                   "longest gap %.0f ms)" % (index + 1, seconds, state["frames"], state["maxGap"],
                                             state["idleFrames"], state["idleMaxGap"]))
            stops.append(stop_once(driver, endless, 2))
            quiet_stops.append(stop_once(driver, quiet, 2))
        finally:
            launch.quit()
    seconds = statistics.median(times)
    gap = statistics.median(gaps)
    mib = args.bytes / MIB
    reference = ""
    if args.reference_seconds:
        reference = " | figure 1 (headless) %.0f MiB/s (%.3f s) | ratio %.2f" % (
            mib / args.reference_seconds, args.reference_seconds, seconds / args.reference_seconds)
    print("2 output throughput in the window: %.0f MiB/s (%.3f s from the click to the result for "
          "%.0f MiB)%s" % (mib / seconds, seconds, mib, reference), flush=True)
    idle = statistics.median(idle_gaps)
    # The median of the runs' longest gaps, and the longest of all: each run
    # has to stay under the target, not only their median.
    print("2 frames during that run: longest gap %.0f ms (median of the runs; longest in any run "
          "%.0f ms), %.1f frames/s | floor the idle page's longest gap over 2 s %.0f ms | ratio %.1f" % (
              gap, max(gaps), statistics.median(frames) / seconds, idle, gap / idle), flush=True)
    stop, quiet_stop = statistics.median(stops), statistics.median(quiet_stops)
    print("2 stop button during a run that writes without end: %.0f ms from the click to the "
          "stopped status in the page | floor the same for a run that writes nothing %.0f ms | "
          "ratio %.2f" % (stop, quiet_stop, stop / quiet_stop), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", default=os.environ.get("TALVANE_SESSION_WORK"),
                        required="TALVANE_SESSION_WORK" not in os.environ)
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--headless", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--bytes", type=int, default=256 * MIB)
    parser.add_argument("--reference-seconds", type=float, default=0.0)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--figures", default="2,3,4")
    args = parser.parse_args()
    os.makedirs(os.path.join(args.work, "home"), exist_ok=True)
    figures = {int(f) for f in args.figures.split(",")}
    if 2 in figures:
        figure_window_throughput(args)
    if 3 in figures:
        figure_startup(args)
    if 4 in figures:
        figure_memory(args)
    if 9 in figures:
        figure_window_cpu(args)
    if 10 in figures:
        figure_soak(args)


if __name__ == "__main__":
    main()
