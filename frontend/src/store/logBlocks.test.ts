import { describe, expect, it } from "vitest";
import { appendLogBlocks, logBlocksOf, logBlocksText, type LogBlocks } from "./logBlocks";
import { appendLogText, LOG_TRUNCATION_MARKER } from "./logText";

const printed = (from: number, to: number) =>
  Array.from({ length: to - from }, (_, i) => `line ${from + i} of the printing run\n`).join("");

/** Appends each piece to blocks and to a string, checking that both keep the same text. */
function appendBoth(pieces: readonly string[], limit: number, start = "") {
  let blocks: LogBlocks = logBlocksOf(start);
  let text = start;
  for (const piece of pieces) {
    blocks = appendLogBlocks(blocks, piece, limit);
    text = appendLogText(text, piece, limit);
    expect(logBlocksText(blocks)).toBe(text);
    expect(blocks.length).toBe(text.length);
    expect(blocks.cut).toBe(text.startsWith(LOG_TRUNCATION_MARKER));
  }
  return blocks;
}

describe("appendLogBlocks", () => {
  it.each([
    ["under the limit", ["ab\n", "cd"], 20, ""],
    ["a cut after the first line feed past the point", ["aaaa\nbbbb\ncccc\n", "dddd\n"], 12, ""],
    ["a cut inside a line longer than the limit", ["x".repeat(30), "yy"], 10, ""],
    ["a cut reaching into the marker keeps what follows it", ["ab\n", "cd\n", "ef\n"], 16, ""],
    ["a point right behind a line feed at the end", ["abcdef\n", "ghijkl\n"], 7, ""],
    ["a surrogate pair split where no line feed follows", ["😀😀😀😀😀😀", "😀"], 5, ""],
    ["a text that came whole with the marker in front", ["more\n", "and more\n"], 30, `${LOG_TRUNCATION_MARKER}old\n`],
    ["empty lines and carriage returns", ["\n\n\r\n", "a\rb\n\n", "\n"], 4, ""],
  ])("%s: the same text as appendLogText", (_, pieces, limit, start) => {
    appendBoth(pieces, limit, start);
  });

  it("matches appendLogText over a long run of random pieces, in blocks of whole lines", () => {
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed % n;
    };
    const words = ["line", "\n", "中文", "é", "\r", "x".repeat(50), "😀", "\u001b[31m", "\n\n", " "];
    const pieces = Array.from({ length: 3000 }, () =>
      Array.from({ length: 1 + random(40) }, () => words[random(words.length)]).join(""),
    );
    const blocks = appendBoth(pieces, 2000);
    expect(blocks.chunks.slice(0, -1).every((c) => c.text.endsWith("\n"))).toBe(true);
  });

  it("keeps the blocks a batch leaves alone, so a printing run makes new strings only for what it changed", () => {
    let blocks = logBlocksOf("");
    let kept = 0;
    let total = 0;
    for (let from = 0; from < 30_000; from += 100) {
      const before = new Set(blocks.chunks);
      blocks = appendLogBlocks(blocks, printed(from, from + 100));
      kept += blocks.chunks.filter((chunk) => before.has(chunk)).length;
      total += blocks.chunks.length;
      expect(blocks.length).toBeLessThanOrEqual(204_800 + LOG_TRUNCATION_MARKER.length);
    }
    expect(blocks.cut).toBe(true);
    // At the cap all but the first and the last one or two blocks are the same objects as before.
    expect(kept / total).toBeGreaterThan(0.85);
    expect(logBlocksText(blocks)).toBe(appendLogText("", printed(0, 30_000)));
  });
});
