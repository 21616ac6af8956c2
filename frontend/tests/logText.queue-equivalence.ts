import { spawnSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import { appendStderrMarks, eventStderrRanges, stderrRangesOfPieces, type StderrMarks } from "../src/store/logStreams";
import { appendLogText, LOG_TEXT_LIMIT, LOG_TRUNCATION_MARKER } from "../src/store/logText";

/**
 * The shell merges a run's output while the page is behind and drops the head
 * of a long wait. Each case runs through the real queue (the probe program
 * named by TALVANE_EVENT_QUEUE_PROBE) and, as a reference, through
 * appendLogText read by read with the same delivery points; the page must end
 * with the same text, the same parts of it marked as standard error, and
 * each run's events in the same order.
 */

type Step =
  | { op: "started" | "finished"; run: number }
  | { op: "output"; run: number; text: string; stream?: string }
  | { op: "take" | "drain" }
  | { op: "clear"; run: number };

interface Delivered {
  entryId: number;
  kind: string;
  text: string;
  stream?: string;
  stderrRanges?: number[];
}

interface Page {
  logs: Map<number, string>;
  stderr: Map<number, StderrMarks | undefined>;
  kinds: Map<number, string[]>;
}

const probe = process.env.TALVANE_EVENT_QUEUE_PROBE;

const STOP_NOTICE = "正在终止进程…\n";

function repeatTo(unit: string, units: number): string {
  return unit.repeat(Math.ceil(units / unit.length)).slice(0, units);
}
const ascii = (units: number) => repeatTo("0123456789 abcdefghijklmnopqrstuvwxyz\n", units);
/** One to four UTF-8 bytes per character, and characters that JSON escapes. */
const MIXED = Array.from("中文😀é\t\"\\\u0001x\n");
const mixed = (codePoints: number) =>
  Array.from({ length: codePoints }, (_, i) => MIXED[i % MIXED.length]).join("");

/** The text as reads of whole characters, cycling through the given sizes (in characters). */
function reads(run: number, text: string, sizes: number[], stream = "stdout"): Step[] {
  const characters = Array.from(text);
  const steps: Step[] = [];
  for (let at = 0, i = 0; at < characters.length; i += 1) {
    const size = sizes[i % sizes.length] ?? 1;
    steps.push({ op: "output", run, text: characters.slice(at, at + size).join(""), stream });
    at += size;
  }
  return steps;
}

function interleave(...lists: Step[][]): Step[] {
  const steps: Step[] = [];
  for (let i = 0; lists.some((list) => i < list.length); i += 1) {
    for (const list of lists) if (i < list.length) steps.push(list[i] as Step);
  }
  return steps;
}

function every(count: number, steps: Step[], step: Step): Step[] {
  return steps.flatMap((s, i) => ((i + 1) % count === 0 ? [s, step] : [s]));
}

const newPage = (): Page => ({ logs: new Map(), stderr: new Map(), kinds: new Map() });

/** What the page does with an event, as its store does (store/runs.ts). */
function apply(page: Page, event: Delivered) {
  const id = event.entryId;
  const kinds = page.kinds.get(id) ?? [];
  if (!(event.kind === "output" && kinds[kinds.length - 1] === "output")) kinds.push(event.kind);
  page.kinds.set(id, kinds);
  if (event.kind === "started") {
    page.logs.set(id, "");
    page.stderr.delete(id);
  }
  if (event.kind === "output") {
    const log = appendLogText(page.logs.get(id) ?? "", event.text);
    const kept = log.length - (log.startsWith(LOG_TRUNCATION_MARKER) ? LOG_TRUNCATION_MARKER.length : 0);
    const ranges = eventStderrRanges(event.stream ?? "", event.stderrRanges, event.text.length);
    page.logs.set(id, log);
    page.stderr.set(id, appendStderrMarks(page.stderr.get(id), event.text.length, ranges, kept));
  }
}

/** The parts of a run's log marked as standard error, as the log view finds them. */
function stderrParts(page: Page, run: number): string[] {
  const log = page.logs.get(run) ?? "";
  const marker = log.startsWith(LOG_TRUNCATION_MARKER) ? LOG_TRUNCATION_MARKER.length : 0;
  const body = log.slice(marker);
  const [ranges = []] = stderrRangesOfPieces(page.stderr.get(run), body.length, [body.length]);
  const parts: string[] = [];
  for (let i = 0; i < ranges.length; i += 2) parts.push(`${ranges[i]}:${body.slice(ranges[i], ranges[i + 1])}`);
  return parts;
}

/** Every read delivered on its own, at the same delivery points. */
function reference(steps: Step[]): Page {
  const page = newPage();
  let waiting: Delivered[] = [];
  const deliver = () => {
    for (const event of waiting) apply(page, event);
    waiting = [];
  };
  for (const step of steps) {
    switch (step.op) {
      case "take":
      case "drain":
        deliver();
        break;
      case "clear":
        page.logs.set(step.run, "");
        break;
      case "output":
        waiting.push({ entryId: step.run, kind: step.op, text: step.text, stream: step.stream ?? "stdout" });
        break;
      default:
        waiting.push({ entryId: step.run, kind: step.op, text: "" });
    }
  }
  deliver();
  return page;
}

/** What the queue hands over, applied at its delivery points. */
function coalesced(steps: Step[], program: string): { page: Page; sent: number } {
  const answer = spawnSync(program, [], {
    input: JSON.stringify({ steps }),
    encoding: "utf8",
    maxBuffer: 1 << 30,
  });
  expect(answer.status, answer.stderr).toBe(0);
  const deliveries = answer.stdout.trimEnd().split("\n").map((line) => JSON.parse(line) as Delivered[]);
  expect(deliveries.length).toBe(steps.filter((s) => s.op === "take" || s.op === "drain").length + 1);
  const page = newPage();
  let next = 0;
  let sent = 0;
  const deliver = () => {
    for (const event of deliveries[next] ?? []) {
      apply(page, event);
      sent += event.kind === "output" ? event.text.length : 0;
    }
    next += 1;
  };
  for (const step of steps) {
    if (step.op === "take" || step.op === "drain") deliver();
    else if (step.op === "clear") page.logs.set(step.run, "");
  }
  deliver();
  return { page, sent };
}

interface Case {
  name: string;
  steps: Step[];
  /** The final text of run 1 starts with the truncation mark. */
  cut: boolean;
  /** The queue dropped some text (the page got less than was read). */
  dropped: boolean;
}

const MIB = 1 << 20;

// Deliveries: "take" cases have no clear, since which reads a single batch
// holds differs with coalescing; clears sit after a drain or before any.
const cases: Case[] = [
  {
    name: "a short run while the page is behind",
    steps: [{ op: "started", run: 1 }, ...reads(1, ascii(10_000), [100, 7]), { op: "finished", run: 1 }],
    cut: false,
    dropped: false,
  },
  {
    name: "exactly the page's limit",
    steps: [{ op: "started", run: 1 }, ...reads(1, ascii(LOG_TEXT_LIMIT), [4096, 1])],
    cut: false,
    dropped: false,
  },
  {
    name: "one unit past the limit, the cut at the first line feed",
    steps: [{ op: "started", run: 1 }, ...reads(1, "😀" + ascii(LOG_TEXT_LIMIT - 1), [4096])],
    cut: true,
    dropped: false,
  },
  {
    name: "one unit past the limit without a line feed, the cut splitting a surrogate pair",
    steps: [{ op: "started", run: 1 }, ...reads(1, "😀" + "x".repeat(LOG_TEXT_LIMIT - 1), [4096])],
    cut: true,
    dropped: false,
  },
  {
    name: "lines longer than the reads, the cut at a line feed far past the limit point",
    steps: [
      { op: "started", run: 1 },
      ...reads(1, ("y".repeat(150_000) + "\n" + "z".repeat(40_000) + "\n").repeat(8), [65_536, 3, 20_000]),
      { op: "finished", run: 1 },
    ],
    cut: true,
    dropped: true,
  },
  {
    name: "2 MiB of lines in 64 KiB reads",
    steps: [{ op: "started", run: 1 }, ...reads(1, ascii(2 * MIB), [65_536]), { op: "finished", run: 1 }],
    cut: true,
    dropped: true,
  },
  {
    name: "multi-byte characters and escapes at every cut",
    steps: [{ op: "started", run: 1 }, ...reads(1, mixed(900_000), [1, 2, 3, 5, 4093, 65_536])],
    cut: true,
    dropped: true,
  },
  {
    name: "the queue's cut among multi-byte characters",
    steps: [{ op: "started", run: 1 }, ...reads(1, mixed(400_000) + ascii(MIB), [30_011, 7])],
    cut: true,
    dropped: true,
  },
  {
    name: "two runs interleaved, drained now and then",
    steps: [
      { op: "started", run: 1 },
      { op: "started", run: 2 },
      ...every(
        40,
        interleave(reads(1, ascii(2 * MIB), [65_536]), reads(2, mixed(150_000), [999, 3])),
        { op: "drain" },
      ),
      { op: "finished", run: 2 },
      ...reads(1, ascii(1000), [10]),
      { op: "finished", run: 1 },
    ],
    cut: true,
    dropped: true,
  },
  {
    name: "the log cleared during the run",
    steps: [
      { op: "started", run: 1 },
      ...reads(1, ascii(2 * MIB), [65_536]),
      { op: "drain" },
      ...reads(1, ascii(100_000), [4096]),
      { op: "clear", run: 1 },
      ...reads(1, mixed(50_000), [777]),
      { op: "drain" },
      { op: "clear", run: 1 },
      ...reads(1, "after the clear\n", [3]),
    ],
    cut: false,
    dropped: true,
  },
  {
    name: "the log cleared before a long wait is delivered",
    steps: [
      { op: "started", run: 1 },
      ...reads(1, mixed(20_000), [512]),
      { op: "drain" },
      ...reads(1, ascii(1.5 * MIB), [65_536]),
      { op: "clear", run: 1 },
      ...reads(1, "tail\n", [1]),
    ],
    cut: true,
    dropped: true,
  },
  {
    name: "a rerun and a stop while the page is behind",
    steps: [
      { op: "started", run: 1 },
      ...reads(1, ascii(2 * MIB), [65_536]),
      { op: "finished", run: 1 },
      { op: "started", run: 1 },
      ...reads(1, mixed(1000), [64]),
      { op: "output", run: 1, text: STOP_NOTICE, stream: "system" },
      { op: "finished", run: 1 },
    ],
    cut: false,
    dropped: true,
  },
  {
    name: "both streams of two runs interleaved, drained now and then",
    steps: [
      { op: "started", run: 1 },
      { op: "started", run: 2 },
      ...every(
        9,
        interleave(
          reads(1, mixed(30_000), [7, 300]),
          reads(1, "错误 error\n".repeat(5_000), [11, 2], "stderr"),
          reads(2, ascii(20_000), [500], "stderr"),
          reads(2, mixed(4_000), [3]),
        ),
        { op: "drain" },
      ),
      { op: "finished", run: 2 },
      { op: "finished", run: 1 },
    ],
    cut: false,
    dropped: false,
  },
  {
    name: "both streams past the limit, the head dropped inside standard error",
    steps: [
      { op: "started", run: 1 },
      ...interleave(reads(1, ascii(MIB), [65_536]), reads(1, mixed(400_000), [40_000, 1, 9], "stderr")),
      ...reads(1, "😀".repeat(50_000) + "\n", [1_000, 3], "stderr"),
      { op: "output", run: 1, text: STOP_NOTICE, stream: "system" },
      ...reads(1, ascii(20_000), [6_000]),
      { op: "finished", run: 1 },
    ],
    cut: true,
    dropped: true,
  },
  {
    name: "one batch at a time while output keeps coming",
    steps: [{ op: "started", run: 1 }, ...every(20, reads(1, ascii(3 * MIB), [65_536]), { op: "take" })],
    cut: true,
    dropped: true,
  },
];

describe("the shell's event queue against appendLogText", () => {
  if (!probe) {
    // Outside ctest the program is not known; under CI that is a failure.
    it.skipIf(process.env.CI !== "true")("has the queue's probe program", () => {
      expect.fail("TALVANE_EVENT_QUEUE_PROBE is not set (ctest runs this as shell_event_queue_page_equivalence)");
    });
    return;
  }

  it.each(cases)("$name", ({ steps, cut, dropped }) => {
    const expected = reference(steps);
    const { page, sent } = coalesced(steps, probe);
    for (const [run, text] of expected.logs) {
      const got = page.logs.get(run) ?? "";
      // Compared whole; the summary keeps a failure readable.
      expect({ run, length: got.length, start: got.slice(0, 40), same: got === text }).toEqual({
        run,
        length: text.length,
        start: text.slice(0, 40),
        same: true,
      });
    }
    const printsOnStderr = (run: number) => steps.some((s) => s.op === "output" && s.run === run && s.stream === "stderr");
    for (const run of expected.logs.keys()) {
      expect(stderrParts(expected, run).length > 0).toBe(printsOnStderr(run));
      const parts = stderrParts(page, run);
      const wanted = stderrParts(expected, run);
      expect({ run, count: parts.length, same: parts.join("\u0000") === wanted.join("\u0000") }).toEqual({
        run,
        count: wanted.length,
        same: true,
      });
    }
    expect(page.kinds).toEqual(expected.kinds);
    expect((expected.logs.get(1) ?? "").startsWith(LOG_TRUNCATION_MARKER)).toBe(cut);
    const read = steps.reduce((sum, s) => sum + (s.op === "output" ? s.text.length : 0), 0);
    expect(sent < read).toBe(dropped);
  });
});
