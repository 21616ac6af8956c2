"""talvane run and talvane list from outside, against a real catalogue in a
fresh data folder (made through talvane-headless): exit statuses, output,
run history, parameters, Ctrl+C, and one run per entry across processes.

Usage: /usr/bin/python3 cli_test.py <talvane binary> <talvane-headless binary>
Needs no display.
"""

import json
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "app"))
from waiting import main, wait_until  # noqa: E402

HEADLESS = os.path.abspath(sys.argv.pop(2)) if len(sys.argv) > 2 else ""
BINARY = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else ""

ALREADY_RUNNING = "该入口正在运行，请先终止当前进程"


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
            "params.sh": 'echo "target=$1 token=$TALVANE_PARAM_TOKEN"\n',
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
        g1 = first["id"]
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
        record = self.newest_record("参数")
        self.assertEqual(record["parameters"], {"target": "docs", "token": "••••••"})
        done = self.talvane("run", "--param=target=a b", "--param", "token=given", "参数")
        self.assertEqual(done.stdout, "target=a b token=••••••\n")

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
        self.assertLess(lines.index(self.group_names[0]), lines.index(self.group_names[1]))
        document = json.loads(self.talvane("list", "--json").stdout)
        groups = {g["name"]: g for g in document["groups"]}
        entries = {e["name"]: e for e in groups[self.group_names[0]]["entries"]}
        self.assertEqual(entries["输出"]["id"], self.ids["输出"])
        self.assertEqual(entries["输出"]["kind"], "background")
        self.assertEqual([p["name"] for p in entries["参数"]["parameters"]], ["target", "token"])
        self.assertEqual([e["name"] for e in groups[self.group_names[1]]["entries"]], ["同名"])
        self.assertEqual(self.talvane("list", "--yaml").returncode, 64)


if __name__ == "__main__":
    main()
