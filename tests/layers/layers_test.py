#!/usr/bin/python3
"""The include graph between the layers of src/: each layer includes only the
layers it may stand on, and only the shell's toolkit layers include toolkit
headers."""
import pathlib
import re
import sys
import unittest

SRC = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else "src").resolve()

# Each layer and what it may include, lowest first.
ALLOWED = {
    "core": set(),
    "catalog": {"core"},
    "execution": {"core", "catalog"},
    "icons": {"core"},
    "ports": {"core"},
    "notify": {"core", "execution", "ports"},
    "service": {"core", "catalog", "execution", "icons", "ports", "notify"},
    "shell/page": {"core", "service"},
    "shell/dbus": {"core", "execution", "ports"},
    "shell/systemd": {"core", "execution", "ports"},
    "shell/gtk": {"core", "ports", "service", "shell/page"},
    "cli": {"core", "catalog", "execution", "ports", "service", "shell/dbus", "shell/systemd"},
    "app": {"core", "catalog", "cli", "execution", "notify", "service", "shell/dbus", "shell/systemd", "shell/gtk"},
    "tools": {"core", "catalog", "execution", "ports", "service", "shell/dbus", "shell/systemd"},
}
TOOLKIT = re.compile(r'#include\s+<(gtk|gdk|webkit2|JavaScriptCore)/')
GIO = re.compile(r'#include\s+<(gio|glib)[/.-]')
LOCAL = re.compile(r'#include\s+"([^"]+)"')


def layer_of(path: str):
    for layer in sorted(ALLOWED, key=len, reverse=True):
        if path.startswith(layer + "/"):
            return layer
    return None


def sources():
    for path in sorted(SRC.rglob("*")):
        if path.suffix in (".cpp", ".h"):
            yield path.relative_to(SRC).as_posix(), path.read_text(encoding="utf-8")


class LayersTest(unittest.TestCase):
    def test_every_layer_has_sources(self):
        # A wrong folder (or none) would find nothing to check and pass.
        found = {layer_of(path) for path, _ in sources()}
        self.assertEqual(sorted(set(ALLOWED) - found), [])

    def test_every_source_is_in_a_layer(self):
        outside = [path for path, _ in sources() if layer_of(path) is None]
        self.assertEqual(outside, [])

    def test_layers_include_only_the_layers_below_them(self):
        wrong = []
        for path, text in sources():
            layer = layer_of(path)
            for included in LOCAL.findall(text):
                target = layer_of(included)
                if target and target != layer and target not in ALLOWED[layer]:
                    wrong.append(f"{path} includes {included}")
        self.assertEqual(wrong, [])

    def test_toolkit_headers_only_in_the_shell(self):
        toolkit = [p for p, t in sources() if TOOLKIT.search(t) and layer_of(p) != "shell/gtk"]
        gio = [p for p, t in sources()
               if GIO.search(t) and layer_of(p) not in ("shell/gtk", "shell/dbus")]
        self.assertEqual(toolkit, [])
        self.assertEqual(gio, [])


if __name__ == "__main__":
    result = unittest.main(exit=False).result
    sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)
