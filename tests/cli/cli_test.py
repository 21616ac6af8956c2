"""talvane run, list, export, import and backup from outside, against a real
catalogue in a fresh data folder (made through talvane-headless): exit
statuses, output, run history, parameters, a secret typed on a terminal,
Ctrl+C, one run per entry across processes, the list, the catalogue as a
file and copies of its database.

Usage: /usr/bin/python3 cli_test.py <talvane binary> <talvane-headless binary>
Needs no display; needs a Secret Service on the session bus (run it under
tests/service/keyring_test_wrapper.sh) for an entry's secret variable.
"""

import json
import os
import pathlib
import select
import signal
import sqlite3
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "app"))
from waiting import main, wait_until  # noqa: E402

HEADLESS = os.path.abspath(sys.argv.pop(2)) if len(sys.argv) > 2 else ""
BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else ""

ALREADY_RUNNING = "该入口正在运行，请先终止当前进程"
SECRET_REFUSED = ("密码参数 token 不能写在命令行上：请用环境变量 TALVANE_PARAM_TOKEN "
                  "或在提示时输入")
# An entry's secret variable, kept in the keyring.
KEYRING_VALUE = "keyring-held-value"


def pid_gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


class CommandLineTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.TemporaryDirectory()
        cls.root = pathlib.Path(cls.temp.name)
        cls.data = cls.root / "data"
        # No login shell asked for its PATH: the runs need only the system's.
        cls.env = dict(os.environ, TALVANE_DATA_DIR=str(cls.data), SHELL="no-login-shell")
        cls.env.pop("TALVANE_PARAM_TOKEN", None)
        state = cls.call("GetState")
        first, second = state["groups"][0], state["groups"][1]
        cls.group_names = (first["name"], second["name"])
        scripts = {
            "both.sh": "echo out-line; echo err-line >&2\n",
            "three.sh": "echo before; exit 3\n",
            "killed.sh": "kill -TERM $$\n",
            "params.sh": 'echo "target=$1 token=$TALVANE_PARAM_TOKEN"; '
            f'printf %s "$TALVANE_PARAM_TOKEN" > "{cls.root}/token-received"\n',
            "key.sh": f'printf %s "$API_KEY" > "{cls.root}/key-received"\n',
            # A grandchild in the same group; both write their pid.
            "family.sh": f'sleep 300 & echo $! > "{cls.root}/grandchild"; echo $$ > "{cls.root}/child"; wait\n',
            # Runs until told to stop by a file (or its folder is gone); writes its pid first.
            "hold.sh": f'echo $$ > "{cls.root}/holder-child"; '
            f'while [ ! -e "{cls.root}/release" ] && [ -d "{cls.root}" ]; do sleep 0.05; done\n',
        }
        for name, body in scripts.items():
            path = cls.root / name
            path.write_text("#!/bin/sh\n" + body)
            path.chmod(0o755)
        g1, g3 = first["id"], state["groups"][2]["id"]
        cls.ids = {}
        for name, group, script, extra in [
            ("输出", g1, "both.sh", {}),
            ("退出三", g1, "three.sh", {}),
            ("被杀", g1, "killed.sh", {}),
            ("不存在", g1, str(cls.root / "missing" / "nothing"), {}),
            ("同名", g1, "both.sh", {}),
            ("同名", second["id"], "three.sh", {}),
            ("参数", g1, "params.sh", {"parameters": [
                {"name": "target", "label": "目标", "kind": "text", "defaultValue": "",
                 "choices": [], "required": True},
                {"name": "token", "label": "口令", "kind": "secret", "defaultValue": "",
                 "choices": [], "required": False}]}),
            ("一家", g1, "family.sh", {}),
            ("占用", g1, "hold.sh", {}),
            ("钥匙", g1, "key.sh", {"environment": [
                {"name": "API_KEY", "value": KEYRING_VALUE, "secret": True, "valueSet": False},
                {"name": "PLAIN", "value": "plain-value", "secret": False, "valueSet": True}]}),
            ("窗口里", g3, "both.sh", {"showTerminal": True, "workingDirectory": str(cls.root)}),
        ]:
            entry = {"groupId": group, "name": name, "icon": "", "workingDirectory": "",
                     "scriptPath": script if script.startswith("/") else str(cls.root / script),
                     "arguments": "{target}" if name == "参数" else "", "showTerminal": False,
                     "parameters": [], "environment": []}
            entry.update(extra)
            created = cls.call("CreateEntry", entry)
            cls.ids.setdefault(name, created["id"])

    @classmethod
    def tearDownClass(cls):
        cls.temp.cleanup()

    @classmethod
    def call(cls, method, *args):
        line = json.dumps({"id": 1, "method": method, "args": list(args)}) + "\n"
        done = subprocess.run([HEADLESS], input=line, capture_output=True, text=True,
                              env=cls.env, timeout=60)
        for answer in map(json.loads, done.stdout.splitlines()):
            if answer.get("id") == 1:
                if "error" in answer:
                    raise AssertionError(f"{method}: {answer['error']}")
                return answer["result"]
        raise AssertionError(f"{method}: no answer ({done.stderr})")

    def started(self, *args):
        """talvane with args, running on; ended (with its run) when the test ends."""
        process = subprocess.Popen([BINARY, *args], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def end():
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=30)
        self.addCleanup(end)
        return process

    @classmethod
    def call_in(cls, folder, method, *args):
        """A call on the catalogue of another data folder."""
        env, cls.env = cls.env, dict(cls.env, TALVANE_DATA_DIR=str(folder))
        try:
            return cls.call(method, *args)
        finally:
            cls.env = env

    def fresh_folder(self):
        """The environment of a new, empty data folder (removed afterwards)."""
        folder = tempfile.TemporaryDirectory(dir=self.root)
        self.addCleanup(folder.cleanup)
        return pathlib.Path(folder.name), dict(self.env, TALVANE_DATA_DIR=folder.name)

    def talvane(self, *args, env=None, **kwargs):
        return subprocess.run([BINARY, *args], capture_output=True, text=True,
                              env=env or self.env, timeout=60, stdin=subprocess.DEVNULL, **kwargs)

    def newest_record(self, name):
        return self.call("GetRunHistory", self.ids[name], 1)[0]

    def test_exit_statuses_and_output(self):
        group = self.group_names[0]
        cases = [
            (["run", "输出"], 0),
            (["run", str(self.ids["输出"])], 0),
            (["run", f"{group}/同名"], 0),
            (["run", "退出三"], 3),
            (["run", "被杀"], 128 + signal.SIGTERM),
            (["run", "不存在"], 127),
            (["run", "同名"], 66),
            (["run", "没有这个"], 66),
            (["run", "99999"], 66),
            (["run"], 64),
            (["run", "--bogus", "输出"], 64),
            (["run", "--param", "novalue", "输出"], 64),
            (["run", "参数"], 65),
            (["run", "--param", "nope=1", "参数"], 65),
        ]
        for args, status in cases:
            with self.subTest(args=args):
                done = self.talvane(*args)
                self.assertEqual(done.returncode, status, done.stderr)
        done = self.talvane("run", "输出")
        self.assertEqual((done.stdout, done.stderr), ("out-line\n", "err-line\n"))
        self.assertIn("缺少必填参数：目标", self.talvane("run", "参数").stderr)
        self.assertIn("入口名称不唯一：同名", self.talvane("run", "同名").stderr)
        self.assertIn("找不到入口：没有这个", self.talvane("run", "没有这个").stderr)
        self.assertIn("nothing", self.talvane("run", "不存在").stderr)

    def test_runs_are_recorded_with_their_origin(self):
        self.assertEqual(self.talvane("run", "退出三").returncode, 3)
        record = self.newest_record("退出三")
        self.assertEqual((record["origin"], record["status"], record["exitCode"]),
                         ("command", "failed", 3))
        self.assertEqual(record["output"], "before")
        self.assertEqual(self.talvane("run", "--scheduled", "输出").returncode, 0)
        record = self.newest_record("输出")
        self.assertEqual((record["origin"], record["status"]), ("schedule", "success"))

    def test_parameters_and_secrets(self):
        env = dict(self.env, TALVANE_PARAM_TOKEN="from-environment")
        done = self.talvane("run", "--param", "target=docs", "参数", env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        # The secret reached the program; its output shows it masked.
        self.assertEqual(done.stdout, "target=docs token=••••••\n")
        self.assertEqual((self.root / "token-received").read_text(), "from-environment")
        record = self.newest_record("参数")
        self.assertEqual(record["parameters"], {"target": "docs", "token": "••••••"})
        done = self.talvane("run", "--param=target=a b", "参数", env=env)
        self.assertEqual(done.stdout, "target=a b token=••••••\n")

        # A secret on the command line (readable by every user in
        # /proc/<pid>/cmdline) is refused, whichever way it is written, and
        # nothing runs.
        runs = len(self.call("GetRunHistory", self.ids["参数"], 0))
        for given in (["--param", "token=given-secret"], ["--param=token=given-secret"]):
            with self.subTest(given=given):
                done = self.talvane("run", "--param", "target=docs", *given, "参数", env=env)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (65, "", SECRET_REFUSED + "\n"))
        self.assertEqual(len(self.call("GetRunHistory", self.ids["参数"], 0)), runs)
        self.assertEqual((self.root / "token-received").read_text(), "from-environment")

    def test_a_secret_typed_on_the_terminal_is_not_echoed(self):
        (self.root / "token-received").unlink(missing_ok=True)
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        # A session of its own: the terminal is only the one its streams use.
        process = subprocess.Popen([BINARY, "run", "--param", "target=docs", "参数"],
                                   env=self.env, stdin=slave, stdout=slave, stderr=slave,
                                   start_new_session=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        screen = b""
        prompt = "口令（token）：".encode()
        deadline = time.monotonic() + 30
        while prompt not in screen:
            left = deadline - time.monotonic()
            self.assertGreater(left, 0, f"no prompt: {screen.decode(errors='replace')!r}")
            if select.select([master], [], [], left)[0]:
                screen += os.read(master, 4096)
        # Typed once the prompt shows, as a user would.
        os.write(master, b"typed-secret-42\n")
        self.assertEqual(process.wait(timeout=60), 0)
        while select.select([master], [], [], 0)[0]:
            screen += os.read(master, 4096)
        shown = screen.decode()
        self.assertNotIn("typed-secret-42", shown)
        self.assertIn("target=docs token=••••••", shown)
        self.assertEqual((self.root / "token-received").read_text(), "typed-secret-42")
        # The terminal echoes again afterwards.
        self.assertTrue(termios.tcgetattr(slave)[3] & termios.ECHO)

    def test_ctrl_c_stops_the_whole_group(self):
        for name in ("child", "grandchild"):
            (self.root / name).unlink(missing_ok=True)
        run = self.started("run", "一家")

        def pids():
            texts = [(self.root / n).read_text().strip() if (self.root / n).exists() else ""
                     for n in ("child", "grandchild")]
            return [int(t) for t in texts] if all(texts) else None

        pids = wait_until(pids, "the run's processes")
        run.send_signal(signal.SIGINT)
        self.assertEqual(run.wait(timeout=30), 130)
        for pid in pids:
            self.assertTrue(wait_until(lambda: pid_gone(pid), f"process {pid} to end", 10))
        self.assertEqual(self.newest_record("一家")["status"], "stopped")

    def test_one_run_per_entry_across_processes(self):
        for name in ("release", "holder-child"):
            (self.root / name).unlink(missing_ok=True)
        holder = self.started("run", "占用")
        child = int(wait_until(lambda: (self.root / "holder-child").exists()
                               and (self.root / "holder-child").read_text().strip(), "the run"))
        second = self.talvane("run", "占用")
        self.assertEqual((second.returncode, second.stderr.strip()), (75, ALREADY_RUNNING))
        skipped = self.talvane("run", "--scheduled", "占用")
        self.assertEqual(skipped.returncode, 75)
        record = self.newest_record("占用")
        self.assertEqual((record["status"], record["origin"], record["exitCode"], record["output"]),
                         ("skipped", "schedule", -1, ""))

        # The starter killed outright: its run goes on and still holds the entry.
        holder.send_signal(signal.SIGKILL)
        holder.wait(timeout=30)
        self.assertFalse(pid_gone(child))
        self.assertEqual(self.talvane("run", "占用").returncode, 75)
        listed = self.talvane("list", "--json")
        self.assertEqual(listed.returncode, 0)
        self.assertIn("占用", [e["name"] for e in json.loads(listed.stdout)["groups"][0]["entries"]])

        # Once the run's last process has ended, the entry is free at once.
        (self.root / "release").write_text("")
        wait_until(lambda: pid_gone(child), "the run's process to end", 30)
        again = self.talvane("run", "占用")
        self.assertEqual(again.returncode, 0, again.stderr)

    def test_list(self):
        done = self.talvane("list")
        self.assertEqual(done.returncode, 0)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0], self.group_names[0])
        self.assertIn(f"  {self.ids['输出']}\t输出\t后台", lines)
        self.assertIn(f"  {self.ids['窗口里']}\t窗口里\t终端", lines)
        self.assertLess(lines.index(self.group_names[0]), lines.index(self.group_names[1]))
        listed = self.talvane("list", "--json")
        self.assertEqual((listed.returncode, listed.stderr), (0, ""))
        document = json.loads(listed.stdout)
        groups = {g["name"]: g for g in document["groups"]}
        entries = {e["name"]: e for e in groups[self.group_names[0]]["entries"]}
        self.assertEqual(entries["输出"]["id"], self.ids["输出"])
        self.assertEqual(entries["输出"]["kind"], "background")
        self.assertEqual([p["name"] for p in entries["参数"]["parameters"]], ["target", "token"])
        self.assertEqual([e["name"] for e in groups[self.group_names[1]]["entries"]], ["同名"])
        self.assertEqual(self.talvane("list", "--yaml").returncode, 64)

        # Every group in the catalogue's order, each with its entries in
        # order, and of each entry what running it needs to know.
        state = self.call("GetState")

        def listed_entry(e):
            return {"id": e["id"], "name": e["name"],
                    "kind": "terminal" if e["showTerminal"] else "background",
                    "scriptPath": e["scriptPath"], "workingDirectory": e["workingDirectory"],
                    "parameters": [{k: p[k] for k in ("name", "label", "kind", "required")}
                                   for p in e["parameters"]],
                    "environment": [{k: v[k] for k in ("name", "secret")}
                                    for v in e["environment"]]}
        expected = {"groups": [
            {"id": g["id"], "name": g["name"],
             "entries": [listed_entry(e) for e in state["entries"] if e["groupId"] == g["id"]]}
            for g in state["groups"]]}
        self.assertEqual(document, expected)
        self.assertEqual([g["name"] for g in document["groups"]], ["开发", "服务器", "日常工具"])
        self.assertEqual(len(state["entries"]), len(self.ids) + 1)  # two named 同名
        self.assertEqual(entries["参数"]["parameters"], [
            {"name": "target", "label": "目标", "kind": "text", "required": True},
            {"name": "token", "label": "口令", "kind": "secret", "required": False}])
        self.assertEqual(entries["钥匙"]["environment"],
                         [{"name": "API_KEY", "secret": True}, {"name": "PLAIN", "secret": False}])
        self.assertEqual(entries["钥匙"]["scriptPath"], str(self.root / "key.sh"))
        terminal = document["groups"][2]["entries"]
        self.assertEqual([(e["name"], e["kind"], e["workingDirectory"]) for e in terminal],
                         [("窗口里", "terminal", str(self.root))])

        # No variable's value, least of all the keyring's, though a run gets it.
        self.assertEqual(self.talvane("run", "钥匙").returncode, 0)
        self.assertEqual((self.root / "key-received").read_text(), KEYRING_VALUE)
        for value in (KEYRING_VALUE, "plain-value"):
            self.assertNotIn(value, listed.stdout)


    def test_export_and_import_into_another_folder(self):
        exported = self.talvane("export")
        self.assertEqual((exported.returncode, exported.stderr), (0, ""))
        document = json.loads(exported.stdout)
        self.assertEqual((document["format"], document["version"]), ("talvane-catalogue", 1))
        self.assertEqual([g["name"] for g in document["groups"]], ["开发", "服务器", "日常工具"])
        entries = {e["name"]: e for e in document["groups"][0]["entries"]}
        # A secret variable by its name only, though the keyring holds its value.
        self.assertEqual(entries["钥匙"]["environment"], [
            {"name": "API_KEY", "secret": True, "needsValue": True},
            {"name": "PLAIN", "value": "plain-value", "secret": False}])
        self.assertNotIn(KEYRING_VALUE, exported.stdout)
        self.assertNotIn('"id"', exported.stdout)
        # Into a file: the same document.
        file = self.root / "catalogue.json"
        written = self.talvane("export", str(file))
        self.assertEqual((written.returncode, written.stdout, written.stderr), (0, "", ""))
        self.assertEqual(file.read_text(), exported.stdout)

        # Into a new data folder: its default groups take their entries back,
        # and what is left to do is told on stdout.
        folder, env = self.fresh_folder()
        imported = self.talvane("import", str(file), env=env)
        self.assertEqual((imported.returncode, imported.stderr), (0, ""))
        counts = [len(g["entries"]) for g in document["groups"]]
        self.assertEqual(imported.stdout.splitlines(), [
            f"合并到已有分组 开发：{counts[0]} 个入口",
            f"合并到已有分组 服务器：{counts[1]} 个入口",
            f"合并到已有分组 日常工具：{counts[2]} 个入口",
            f"共导入 {sum(counts)} 个入口",
            "需要设置密码值：开发/钥匙 — API_KEY"])
        self.assertEqual(self.talvane("export", env=env).stdout, exported.stdout)
        key = next(e for e in self.call_in(folder, "GetState")["entries"] if e["name"] == "钥匙")
        self.assertEqual(key["environment"][0], {"name": "API_KEY", "value": "", "secret": True,
                                                 "valueSet": False})

        # Again: added after what is there, nothing of it changed.
        before = self.call_in(folder, "GetState")["entries"]
        self.assertEqual(self.talvane("import", str(file), env=env).returncode, 0)
        after = self.call_in(folder, "GetState")["entries"]
        self.assertEqual(len(after), 2 * len(before))
        self.assertEqual([e for e in after if e["id"] in {b["id"] for b in before}], before)

    def test_import_refuses_with_a_status_and_writes_nothing(self):
        folder, env = self.fresh_folder()
        before = self.talvane("export", env=env).stdout
        files = {
            "newer.json": '{"format": "talvane-catalogue", "version": 2, "groups": []}',
            "other.json": '{"format": "something else"}',
            "fault.json": '{"format": "talvane-catalogue", "version": 1, "groups": '
                          '[{"name": "新", "entries": [{"name": "好", "scriptPath": "/bin/true"}, '
                          '{"name": "坏"}]}]}',
        }
        for name, text in files.items():
            (folder / name).write_text(text)
        cases = [
            (["import", str(folder / "newer.json")], 65,
             "该目录文件的格式版本为 2，当前 Talvane 只能读取版本 1 及以前的目录文件，请先升级 Talvane\n"),
            (["import", str(folder / "other.json")], 65, "该文件不是 Talvane 目录文件\n"),
            (["import", str(folder / "fault.json")], 65,
             "第 1 个分组的第 2 个入口：脚本路径或命令不能为空\n"),
            (["import", str(folder / "missing.json")], 66,
             f"读取目录文件失败: open {folder / 'missing.json'}: no such file or directory\n"),
            (["import"], 64, None),
            (["import", "a.json", "b.json"], 64, None),
            (["import", "--merge", "a.json"], 64, None),
            (["export", "a.json", "b.json"], 64, None),
            (["export", str(folder / "no-such-folder" / "out.json")], 73, None),
        ]
        for args, status, error in cases:
            with self.subTest(args=args):
                done = self.talvane(*args, env=env)
                self.assertEqual((done.returncode, done.stdout), (status, ""), done.stderr)
                if error is not None:
                    self.assertEqual(done.stderr, error)
                self.assertEqual(self.talvane("export", env=env).stdout, before)
        self.assertIn("需要且只能指定一个文件", self.talvane("import", env=env).stderr)
        self.assertIn("talvane backup [--force] <文件>", self.talvane("import", env=env).stderr)

    def test_backup_copies_the_database_and_keeps_an_existing_file(self):
        folder, env = self.fresh_folder()
        group = self.call_in(folder, "GetState")["groups"][0]["id"]
        self.call_in(folder, "CreateEntry", {"groupId": group, "name": "备份我", "scriptPath": "/bin/true"})
        copy = folder / "copy.db"
        done = self.talvane("backup", str(copy), env=env)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        with sqlite3.connect(f"file:{copy}?mode=ro", uri=True) as db:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
            self.assertEqual(db.execute("SELECT name FROM entries").fetchall(), [("备份我",)])
        kept = copy.read_bytes()

        # There already: refused, and the copy stays as it was.
        self.call_in(folder, "CreateEntry", {"groupId": group, "name": "后来的", "scriptPath": "/bin/true"})
        refused = self.talvane("backup", str(copy), env=env)
        self.assertEqual((refused.returncode, refused.stderr),
                         (73, f"{copy} 已存在；要覆盖它，请加 --force\n"))
        self.assertEqual(copy.read_bytes(), kept)
        forced = self.talvane("backup", "--force", str(copy), env=env)
        self.assertEqual(forced.returncode, 0, forced.stderr)
        with sqlite3.connect(f"file:{copy}?mode=ro", uri=True) as db:
            self.assertEqual(db.execute("SELECT COUNT(*) FROM entries").fetchone(), (2,))
        # No temporary file or journal of a copy is left.
        self.assertEqual(sorted(p.name for p in folder.iterdir() if p.name.startswith("copy")),
                         ["copy.db"])
        for args, status in ((["backup"], 64), (["backup", "a.db", "b.db"], 64),
                             (["backup", "--bogus", "a.db"], 64),
                             (["backup", str(folder / "no-such-folder" / "a.db")], 73)):
            with self.subTest(args=args):
                self.assertEqual(self.talvane(*args, env=env).returncode, status)

    def test_backup_while_another_process_writes(self):
        folder, env = self.fresh_folder()
        group = self.call_in(folder, "GetState")["groups"][0]["id"]
        # A writer of its own: the service in a second process, fed calls
        # while the copies are made.
        writer = subprocess.Popen([HEADLESS], env=env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: writer.poll() is None and writer.kill())
        stop = threading.Event()

        def feed():
            n = 0
            while not stop.is_set():
                n += 1
                writer.stdin.write(json.dumps({"id": n, "method": "CreateEntry", "args": [
                    {"groupId": group, "name": f"e{n}", "scriptPath": "/bin/true"}]}) + "\n")
                writer.stdin.flush()
        feeding = threading.Thread(target=feed)
        feeding.start()
        try:
            counts = []
            for k in range(5):
                copy = folder / f"copy-{k}.db"
                done = self.talvane("backup", str(copy), env=env)
                self.assertEqual(done.returncode, 0, done.stderr)
                with sqlite3.connect(f"file:{copy}?mode=ro", uri=True) as db:
                    self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)])
                    counts.append(db.execute("SELECT COUNT(*) FROM entries").fetchone()[0])
        finally:
            stop.set()
            feeding.join()
            writer.stdin.close()
            writer.wait(timeout=60)
        self.assertEqual(counts, sorted(counts))
        self.assertGreater(counts[-1], 0)


if __name__ == "__main__":
    main()
