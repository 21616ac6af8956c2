"""Checks of the installed package inside a minimal Debian chroot, the
programs run by chroot(8) with a clean environment (no locale set, as on a
minimal system) and this X server's DISPLAY.

Usage: python3 minimal_system.py <chroot folder> <check>...
  window      the window draws its Chinese texts: a screenshot of it is
              compared with one taken while fontconfig hides every font with
              Chinese characters (so they are drawn as empty boxes); the two
              must differ by at least MIN_CHINESE_PIXELS pixels
  background  talvane-headless runs an entry in the background to success
  terminal    talvane-headless runs an entry in a terminal: the terminal
              starts and runs the command, which writes a marker file; when
              it is xterm, its end report must be drawn in Chinese (compared
              as the window is, MIN_TERMINAL_CHINESE_PIXELS)
Run by tests/package/minimal_system under with_xvfb.sh (without --wm: the
window is drawn at the screen's corner, with no frame). With
TALVANE_MINIMAL_SHOTS set to a folder, the screenshots are kept there.
"""

import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from waiting import wait_until  # noqa: E402

ROOT = sys.argv[1]
CHECKS = sys.argv[2:]
# The default catalogue's sidebar alone shows 全部入口, 开发, 服务器, 日常工具 and
# the page's headings: several hundred pixels of strokes per word.
MIN_CHINESE_PIXELS = 2000
# The terminal's end report 进程已结束，退出码 has eight Chinese characters.
MIN_TERMINAL_CHINESE_PIXELS = 200
NO_CHINESE_FONTS = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include>/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont>
    <pattern><patelt name="lang"><string>zh-cn</string></patelt></pattern>
  </rejectfont></selectfont>
</fontconfig>
"""


def fail(text):
    print(f"minimal system: {text}", file=sys.stderr)
    sys.exit(1)


def inside(path):
    """The host's path of a path inside the chroot."""
    return os.path.join(ROOT, path.lstrip("/"))


def chroot_command(args, **env):
    base = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root",
            "DISPLAY": os.environ["DISPLAY"], "NO_AT_BRIDGE": "1"}
    base.update(env)
    return ["chroot", ROOT, "env", "-i"] + [f"{k}={v}" for k, v in base.items()] + args


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kwargs)


class Headless:
    """talvane-headless inside the chroot, kept connected until closed (at the
    end of its input it stops every run)."""

    def __init__(self, data, **env):
        self.process = subprocess.Popen(
            chroot_command(["/usr/bin/talvane-headless"], TALVANE_DATA_DIR=data, **env),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.next_id = 0

    def call(self, method, *args):
        self.next_id += 1
        self.process.stdin.write(json.dumps({"id": self.next_id, "method": method,
                                             "args": list(args)}) + "\n")
        self.process.stdin.flush()
        while True:
            line = self.process.stdout.readline()
            if not line:
                fail(f"talvane-headless ended before answering {method}")
            answer = json.loads(line)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    fail(f"{method}: {answer['error']}")
                return answer["result"]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=60)
        if self.process.returncode != 0:
            fail(f"talvane-headless ended with status {self.process.returncode}")


def entry(name, arguments, terminal):
    return {"groupId": 1, "name": name, "icon": "", "scriptPath": "/bin/sh",
            "workingDirectory": "", "arguments": arguments, "showTerminal": terminal}


def check_background():
    driver = Headless("/tmp/talvane-background")
    created = driver.call("CreateEntry", entry("后台", "-c 'echo 后台运行完成'", False))
    result = driver.call("ExecuteEntry", created["id"])
    driver.close()
    if result["status"] != "success" or result["output"] != "后台运行完成":
        fail(f"background run: {result}")
    print("  background run: success, output 后台运行完成")


def chroot_processes():
    """(pid, argv) of the processes running in the chroot."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/root") != ROOT:
                continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                found.append((int(pid), f.read().decode(errors="replace").split("\0")))
        except OSError:
            continue
    return found


def terminal_run(name, **env):
    """Runs an entry in a terminal; answers the emulator's arguments (up to
    its -e) and its window's settled pixels. The emulator is then ended."""
    marker = f"/tmp/{name}-ran"
    driver = Headless(f"/tmp/talvane-{name}", SHELL="/bin/sh", **env)
    created = driver.call("CreateEntry", entry("终端", f"-c 'echo 终端运行 > {marker}'", True))
    result = driver.call("ExecuteEntry", created["id"])
    driver.close()
    if result["status"] != "success":
        fail(f"terminal run: {result}")
    wait_until(lambda: os.path.exists(inside(marker)), "the terminal to run the command")
    with open(inside(marker), encoding="utf-8") as f:
        if f.read() != "终端运行\n":
            fail("the terminal's command wrote something else")
    # The emulator in the chroot (the shells aside), and its window.
    emulators = [(pid, argv) for pid, argv in chroot_processes()
                 if os.path.basename(argv[0]) != "sh"]
    if len(emulators) != 1:
        fail(f"not one terminal process in the chroot: {emulators}")
    pid, argv = emulators[0]
    window = wait_until(lambda: run(["xdotool", "search", "--onlyvisible", "--pid",
                                     str(pid)]).stdout.split(), "the terminal's window")[0]
    shot = settled(window, lambda shot: True)
    os.kill(pid, 9)
    wait_until(lambda: all(p != pid for p, _ in chroot_processes()), "the terminal to end")
    return (argv[:argv.index("-e")] if "-e" in argv else argv[:1]), shot


def check_terminal():
    write_font_hiding()
    emulator, drawn = terminal_run("terminal")
    print(f"  terminal run: success; the command ran in {emulator}")
    if os.path.basename(emulator[0]) != "xterm":
        return
    if not {"-u8", "-fd"} <= set(emulator):
        fail(f"xterm started without UTF-8 or a CJK font: {emulator}")
    # The end report "进程已结束，退出码：0" drawn, compared with boxes.
    _, boxes = terminal_run("terminal-boxes", FONTCONFIG_FILE="/tmp/no-chinese-fonts.conf")
    compare("terminal", drawn, boxes, MIN_TERMINAL_CHINESE_PIXELS)


def screenshot(window):
    """The window's pixels as (width, height, RGB bytes)."""
    data = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                          capture_output=True, check=True, timeout=60).stdout
    fields, pos = [], 0
    while len(fields) < 4:  # P6 width height maxval, then one white-space byte
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def save_shot(name, shot):
    width, height, pixels = shot
    with open(os.path.join(os.environ["TALVANE_MINIMAL_SHOTS"], f"{name}.ppm"), "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)


def settled(window, drawn):
    """The window's pixels once they stay the same for a while and `drawn`
    accepts them."""
    shots = []

    def same():
        shots.append(screenshot(window))
        time.sleep(0.5)
        last = shots[-4:]
        return len(last) == 4 and all(s == last[0] for s in last) and drawn(last[0]) and last[0]

    return wait_until(same, "the window to be drawn and settle", limit=90)


def write_font_hiding():
    """The fontconfig file that hides every font with Chinese characters."""
    with open(inside("/tmp/no-chinese-fonts.conf"), "w", encoding="utf-8") as f:
        f.write(NO_CHINESE_FONTS)
    hidden = run(chroot_command(["fc-list", ":lang=zh-cn", "family"],
                                FONTCONFIG_FILE="/tmp/no-chinese-fonts.conf")).stdout
    if hidden.strip():
        fail(f"fontconfig still lists fonts with Chinese: {hidden}")


def compare(name, drawn, boxes, least):
    """Fails unless the two renderings, with the fonts and with Chinese drawn
    as boxes, differ by at least `least` pixels."""
    if drawn[:2] != boxes[:2]:
        fail(f"the {name} window's size differs: {drawn[:2]} and {boxes[:2]}")
    a, b = drawn[2], boxes[2]
    differing = sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
    print(f"  {name} window {drawn[0]}x{drawn[1]}: {differing} pixels differ from the rendering "
          f"with empty boxes for Chinese (at least {least} needed)")
    if os.environ.get("TALVANE_MINIMAL_SHOTS"):
        save_shot(f"{name}-drawn", drawn)
        save_shot(f"{name}-boxes", boxes)
    if differing < least:
        fail(f"the {name} window's Chinese texts are drawn as empty boxes")


def settled_window(data, **env):
    """Starts the window on a copy of the catalogue and answers its pixels once
    the page is drawn and they stay the same."""
    process = subprocess.Popen(chroot_command(["/usr/bin/talvane"], TALVANE_DATA_DIR=data, **env),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        def window_shown():
            if process.poll() is not None:
                server = run(["xdpyinfo"]).returncode == 0
                fail(f"talvane ended with status {process.returncode} before showing its window "
                     f"(X server {'answers' if server else 'gone'}): {process.stderr.read()}")
            return run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid),
                        "--name", "^Talvane$"]).stdout.split()

        window = wait_until(window_shown, "the main window")[0]
        return settled(window, lambda shot: len(set(shot[2][::97])) > 20)
    finally:
        process.kill()
        _, stderr = process.communicate()
        if process.returncode not in (0, -9):
            print(stderr, file=sys.stderr)


def check_window():
    # A catalogue written by the headless driver, copied for each window.
    for folder in ("/tmp/talvane-window", "/tmp/talvane-window-boxes"):
        shutil.rmtree(inside(folder), ignore_errors=True)
    driver = Headless("/tmp/talvane-window")
    driver.call("CreateGroup", {"name": "打包测试", "icon": "emoji:📦"})
    driver.close()
    shutil.copytree(inside("/tmp/talvane-window"), inside("/tmp/talvane-window-boxes"))
    write_font_hiding()
    shown = run(chroot_command(["fc-list", ":lang=zh-cn", "family"])).stdout
    print(f"  fonts with Chinese: {'; '.join(sorted(set(shown.splitlines()))) or 'none'}")
    drawn = settled_window("/tmp/talvane-window")
    boxes = settled_window("/tmp/talvane-window-boxes", FONTCONFIG_FILE="/tmp/no-chinese-fonts.conf")
    compare("main", drawn, boxes, MIN_CHINESE_PIXELS)


for check in CHECKS:
    {"window": check_window, "background": check_background, "terminal": check_terminal}[check]()
