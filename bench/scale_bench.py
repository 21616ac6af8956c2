"""Figure 11, the page with a large catalogue, measured through WebKitWebDriver
on the real window: 2,000 entries in 60 groups against 10 entries.

- first cards: from exec of the program to the first entry card in the page,
  against the same with 10 entries (ratio);
- switching to "全部入口" from a group: from the click's dispatch to the
  first frame drawn with the sections (page clock);
- the quick-run palette: Ctrl+K's dispatch to the first frame with its list,
  and a key typed into it to the first frame with the list updated;
- scrolling the grid at wheel speed (120 px a frame, as a wheel's notches
  come): frames in which the middle of the content area shows no card;
- the same with real wheel events (xdotool, 60 notches a second over the
  content area): blank frames, and the longest time between two frames of
  the page while the wheel turns.

Run by bench/run on a desktop of its own; one line per figure on standard
output, details on standard error.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_bench import Launch, detail, wait_for_text  # noqa: E402

GROUPS = 60
ENTRIES = 2000


def prepare(headless_binary, data_dir, groups, entries):
    """A data folder with `groups` groups (the default three among them) and
    `entries` entries spread over them; the calls are piped without waiting.
    The folder starts empty: a catalogue left by an earlier run would add up."""
    shutil.rmtree(data_dir, ignore_errors=True)
    os.makedirs(data_dir)
    env = dict(os.environ, TALVANE_DATA_DIR=data_dir)
    lines = []
    call_id = 0

    def call(method, *args):
        nonlocal call_id
        call_id += 1
        lines.append(json.dumps({"id": call_id, "method": method, "args": list(args)}))

    for index in range(3, groups):
        call("CreateGroup", {"name": "分组 %02d 项目 %s" % (index, "工具" * (index % 4)),
                             "icon": "Folder"})
    for index in range(entries):
        group = 1 + index % groups
        call("CreateEntry", {"groupId": group, "name": "条目 %04d %s" % (index, "构建" * (index % 3)),
                             "icon": "Terminal", "scriptPath": "~/scripts/task-%d.sh" % index,
                             "workingDirectory": "", "arguments": "--item %d" % index,
                             "showTerminal": False})
    result = subprocess.run([headless_binary], input=("\n".join(lines) + "\n").encode(),
                            stdout=subprocess.PIPE, env=env, check=True)
    errors = [line for line in result.stdout.decode().splitlines() if '"error"' in line]
    if errors:
        raise RuntimeError("preparing the catalogue failed: %s" % errors[0])


def first_cards(args, name, data_dir, home):
    """Seconds from exec to the first entry card's name in the DOM."""
    launch = Launch(args.work, name, args.app, data_dir, home)
    try:
        answer = wait_for_text(launch.driver, "条目 0000")
        exec_at, _ = launch.exec_time_and_pid()
        return answer["at"] / 1000.0 - exec_at, launch
    except Exception:
        launch.quit()
        raise


# Runs `act` in the page and resolves with the page time (ms) from just before
# `act` to the end of the first animation frame after `ready()` holds, with
# a poll each frame (and a mutation observer between frames).
MEASURE = """
const done = arguments[arguments.length - 1];
const ready = () => (%(ready)s);
const start = performance.now();
let finished = false;
const check = () => {
  if (finished) return;
  if (ready()) {
    finished = true;
    requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0));
    return;
  }
  requestAnimationFrame(check);
};
(() => { %(act)s })();
check();
setTimeout(() => { if (!finished) { finished = true; done(-1); } }, 20000);
"""


def measure(driver, act, ready):
    ms = driver.execute_async_script(MEASURE % {"act": act, "ready": ready})
    if ms < 0:
        raise RuntimeError("the page never got ready: %s" % ready)
    return ms


CLICK_TEXT = """
const text = %s;
const node = [...document.querySelectorAll('button, a, [role=button], li, span, div')]
  .find((n) => n.textContent.trim() === text || n.textContent.trim().startsWith(text + ' '));
if (!node) throw new Error('no ' + text);
(node.closest('button, a, [role=button]') || node).click();
"""

CTRL_K = ("document.activeElement.dispatchEvent(new KeyboardEvent('keydown', "
          "{key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true}));")


def type_key(char):
    # The palette's field takes input events; set the value as a typed key would.
    return ("const input = document.querySelector('input[aria-label=\"查找入口\"]');"
            "const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
            "setter.call(input, input.value + %s);"
            "input.dispatchEvent(new Event('input', {bubbles: true}));" % json.dumps(char))


# Whether nothing but background lies under the middle of a scroller: no
# card and no group heading at three points down its left third.
BLANK_UNDER = """
const blankUnder = (scroller) => {
  const box = scroller.getBoundingClientRect();
  const points = [0.25, 0.5, 0.75].map((f) => [box.left + box.width * 0.3, box.top + box.height * f]);
  return points.every(([x, y]) => {
    const hit = document.elementFromPoint(x, y);
    return !hit || !hit.closest('[data-entry-card], h2');
  });
};
"""


# Scrolls the content area 120 px a frame to its end and counts the frames in
# which nothing but background lies under its middle.
SCROLL = BLANK_UNDER + """
const done = arguments[arguments.length - 1];
const cards = document.querySelectorAll('[data-entry-card]');
let scroller = cards.length ? cards[0].parentElement : null;
while (scroller && !(scroller.scrollHeight > scroller.clientHeight + 1 &&
       getComputedStyle(scroller).overflowY !== 'visible')) scroller = scroller.parentElement;
if (!scroller) { done({error: 'no scroller'}); return; }
scroller.scrollTop = 0;
let frames = 0, blank = 0;
const step = () => {
  const empty = blankUnder(scroller);
  frames += 1;
  if (empty) blank += 1;
  if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1 || frames > 2000) {
    done({frames, blank, height: scroller.scrollHeight});
    return;
  }
  scroller.scrollTop += 120;
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""


# Samples the content area each frame for `ms` from its top while a wheel
# turns over it: frames with nothing but background under its middle, and the
# longest time between two frames.
WHEEL_SAMPLE = BLANK_UNDER + """
const [ms, done] = arguments;
const scroller = document.querySelector('main');
scroller.scrollTop = 0;
let frames = 0, blank = 0, longest = 0, last = performance.now();
const start = last;
const step = (now) => {
  longest = Math.max(longest, now - last);
  last = now;
  const empty = blankUnder(scroller);
  frames += 1;
  if (empty) blank += 1;
  if (now - start > ms) { done({frames, blank, longest, top: scroller.scrollTop}); return; }
  requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""


def wheel_scroll(driver, pid):
    """Blank frames and the longest frame gap (ms) while xdotool turns the
    wheel over the content area; None where no window of the pid is found."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    windows = found.stdout.decode().split()
    if not windows:
        return None
    x, y = driver.execute_script(
        "const m = document.querySelector('main'); m.scrollTop = 0;"
        "const r = m.getBoundingClientRect();"
        "return [Math.round(r.left + r.width * 0.3), Math.round(r.top + r.height * 0.5)];")
    subprocess.run(["xdotool", "mousemove", "--window", windows[-1], str(x), str(y)], check=True)
    time.sleep(0.3)
    turn = threading.Timer(0.2, subprocess.run, [["xdotool", "click", "--repeat", "90", "--delay", "16", "5"]])
    turn.start()
    try:
        return driver.execute_async_script(WHEEL_SAMPLE, 2000)
    finally:
        turn.join()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--headless", required=True)
    parser.add_argument("--work", default=os.environ.get("TALVANE_SESSION_WORK", "/tmp"))
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=0, help="repetitions (default 7, 3 with --quick)")
    args = parser.parse_args()
    runs = args.runs or (3 if args.quick else 7)
    home = os.path.join(args.work, "home")
    os.makedirs(home, exist_ok=True)
    small = os.path.join(args.work, "scale-small")
    large = os.path.join(args.work, "scale-large")
    prepare(args.headless, small, 3, 10)
    prepare(args.headless, large, GROUPS, ENTRIES)

    starts = {"small": [], "large": []}
    switches, opens, keys, blanks, wheels = [], [], [], [], []
    first_cards(args, "warm", small, home)[1].quit()
    for index in range(runs):
        seconds, launch = first_cards(args, "small", small, home)
        launch.quit()
        starts["small"].append(seconds)
        seconds, launch = first_cards(args, "large", large, home)
        starts["large"].append(seconds)
        try:
            driver = launch.driver
            time.sleep(0.5)
            # From a group to all entries.
            driver.execute_script(CLICK_TEXT % json.dumps("开发"))
            time.sleep(0.3)
            switches.append(measure(
                driver, CLICK_TEXT % json.dumps("全部入口"),
                "document.querySelectorAll('section h2').length > 1"))
            time.sleep(0.3)
            opens.append(measure(driver, CTRL_K,
                                 "document.querySelector('[role=dialog] [role=option]') !== null"))
            time.sleep(0.2)
            # Each key changes the list (its options, or the count of the
            # matches it leaves out): "0" leaves out 条目 1xxx, "01" and
            # "019" change the first option.
            listed = "document.querySelector('[role=dialog] [role=listbox]').textContent"
            for char in "019":
                before = driver.execute_script("return " + listed)
                keys.append(measure(driver, type_key(char), "%s !== %s" % (listed, json.dumps(before))))
            driver.execute_script("document.activeElement.dispatchEvent(new KeyboardEvent('keydown',"
                                  "{key: 'Escape', bubbles: true}));")
            time.sleep(0.3)
            result = driver.execute_async_script(SCROLL)
            if "error" in result:
                raise RuntimeError(result["error"])
            blanks.append(result["blank"])
            wheel = wheel_scroll(driver, launch.exec_time_and_pid()[1])
            if wheel:
                wheels.append(wheel)
            detail("run %d: first cards %.0f ms (10 entries: %.0f ms), all entries %.0f ms, "
                   "palette %.0f ms, keys %s ms, scroll %d of %d frames blank, wheel %s" % (
                       index + 1, starts["large"][-1] * 1e3, starts["small"][-1] * 1e3,
                       switches[-1], opens[-1], ", ".join("%.0f" % k for k in keys[-3:]),
                       result["blank"], result["frames"],
                       "%d of %d frames blank, longest frame %.0f ms, scrolled %d px" % (
                           wheel["blank"], wheel["frames"], wheel["longest"], wheel["top"])
                       if wheel else "not measured (no window found)"))
        finally:
            launch.quit()

    large_start = statistics.median(starts["large"])
    small_start = statistics.median(starts["small"])
    print("11 a large catalogue (%d entries in %d groups, median of %d): first cards %.0f ms | "
          "floor the same with 10 entries %.0f ms | ratio %.2f; all entries %.0f ms, palette "
          "open %.0f ms, a key to its list %.0f ms (longest %.0f ms), blank frames while "
          "scrolling %d; real wheel: blank frames %s, longest frame %s ms" % (
              ENTRIES, GROUPS, runs, large_start * 1e3, small_start * 1e3,
              large_start / small_start, statistics.median(switches), statistics.median(opens),
              statistics.median(keys), max(keys), max(blanks),
              max(w["blank"] for w in wheels) if wheels else "-",
              "%.0f" % max(w["longest"] for w in wheels) if wheels else "-"), flush=True)


if __name__ == "__main__":
    main()
