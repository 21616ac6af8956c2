#!/usr/bin/python3
"""What WebKit itself keeps while a page does the log's work: a bare window
(GTK and a web view, no Talvane) whose page appends 10 numbered lines every
100 ms to a preformatted log in blocks of about 8 KiB, drawing each changed
block as a new element, cutting the front at 204,800 characters and
scrolling to the end, as the log panel does. Prints the web process's RSS
every 10 s and its growth from 10 s to the end. Not part of bench/run: it
is a reference for figure 10 (see RESULTS.md).

    dbus-run-session --config-file=tests/support/test-session-bus.conf -- \\
        tests/e2e/desktop_session /usr/bin/python3 \\
        bench/engine_soak.py MODE SECONDS

MODE: "log" (the log's work), "frames" (only an animation-frame loop, as the
soak's frame watch), "log+frames" (both), "idle" (neither). Variants of
"log": "+small" (blocks of 1 KiB), "+append" (new lines appended to the open
block as text nodes of their own), "+short" (the log cut at 20,480
characters).
"""
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

from window_bench import memory_of_each  # noqa: E402

PAGE = """<!doctype html><html><head><style>
body{margin:0;font-family:sans-serif}
#log{height:230px;overflow-y:auto;padding:12px 16px;font:12px/20px 'DejaVu Sans Mono',monospace}
pre{margin:0;white-space:pre-wrap;overflow-wrap:anywhere}
</style></head><body><div id=log><pre id=pre></pre></div><script>
const MODE = %s, LIMIT = MODE.includes('short') ? 20480 : 204800, BLOCK = MODE.includes('small') ? 1024 : 8192;
const pre = document.getElementById('pre'), log = document.getElementById('log');
const blocks = [];
let n = 0, total = 0;
const element = (text) => { const d = document.createElement('div'); d.textContent = text; return d; };
const redraw = (block) => {
  const next = element(block.text);
  if (block.el) pre.replaceChild(next, block.el); else pre.appendChild(next);
  block.el = next;
};
const tick = () => {
  let add = '';
  for (let i = 0; i < 10; i++) add += 'line ' + (++n) + ' of the printing run\\n';
  let last = blocks[blocks.length - 1];
  if (!last || last.text.length > BLOCK) { last = {text: '', el: null}; blocks.push(last); }
  last.text += add;
  total += add.length;
  if (MODE.includes('append') && last.el) last.el.appendChild(document.createTextNode(add));
  else redraw(last);
  while (total > LIMIT) {
    const first = blocks[0];
    const cut = first.text.indexOf('\\n', Math.min(first.text.length - 1, total - LIMIT)) + 1;
    if (cut <= 0 || cut >= first.text.length) {
      pre.removeChild(first.el); blocks.shift(); total -= first.text.length; continue;
    }
    first.text = first.text.slice(cut); total -= cut;
    redraw(first);
  }
  log.scrollTop = log.scrollHeight;
};
if (MODE.includes('log')) setInterval(tick, 100);
if (MODE.includes('frames')) { const f = () => requestAnimationFrame(f); requestAnimationFrame(f); }
</script></body></html>"""


def web_rss():
    """RSS MiB of this process's web processes."""
    return sum(rss for (_, name), rss, _ in memory_of_each(os.getpid())
               if name.startswith("WebKitWebProces"))


def main():
    mode, seconds = sys.argv[1], int(sys.argv[2])
    window = Gtk.Window()
    window.set_default_size(1180, 760)
    view = WebKit2.WebView()
    window.add(view)
    view.load_html(PAGE % repr(mode), "file:///")
    window.show_all()
    start = time.monotonic()
    samples = []

    def sample():
        at = time.monotonic() - start
        samples.append(web_rss())
        print("engine soak %s %4.0f s: web process RSS %.1f MiB" % (mode, at, samples[-1]), flush=True)
        if at < seconds:
            return True
        print("engine soak %s, %d s: web process RSS %.0f -> %.0f MiB (%+.1f)" % (
            mode, seconds, samples[0], samples[-1], samples[-1] - samples[0]), flush=True)
        Gtk.main_quit()
        return False

    GLib.timeout_add(10000, sample)
    Gtk.main()


if __name__ == "__main__":
    main()
