import { describe, expect, it } from "vitest";
import { appendLogText } from "../../store/logText";
import { CHUNK_SIZE, createBlockKeeper, splitIntoChunks } from "./logChunks";

const printed = (from: number, to: number) =>
  Array.from({ length: to - from }, (_, i) => `line ${from + i} of the printing run\n`).join("");

describe("splitIntoChunks", () => {
  it.each([
    ["empty", "", 4, []],
    ["no boundary line: one block", "fgh\ni", 8, [["fgh\ni", 2]]],
    // At size 8 the hash makes "abc" and "de" boundary lines, and not "fgh".
    [
      "a block ends after a boundary line",
      "abc\nde\nfgh\ni\n",
      8,
      [
        ["abc\n", 1],
        ["de\n", 1],
        ["fgh\ni\n", 2],
      ],
    ],
    ["a line as long as a block ends one, and stays whole", "abcdefghij\nk", 3, [["abcdefghij\n", 1], ["k", 1]]],
    // No empty line is a boundary line at size 4: a block ends at 4 × 4 units.
    [
      "empty lines count, and a block without a boundary line ends at four times the size",
      `${"\n".repeat(20)}x`,
      4,
      [
        ["\n".repeat(16), 16],
        ["\n\n\n\nx", 5],
      ],
    ],
  ])("%s", (_, text, size, expected) => {
    const chunks = splitIntoChunks(text, size);
    expect(chunks.map((c) => [c.text, c.lines])).toEqual(expected);
    expect(chunks.map((c) => c.text).join("")).toBe(text);
  });

  it("keeps every character of a long log, in blocks of whole lines", () => {
    const text = Array.from({ length: 5000 }, (_, i) => `${i} ${"é".repeat(i % 97)}`).join("\n");
    const chunks = splitIntoChunks(text);
    expect(chunks.length).toBeGreaterThan(10);
    expect(chunks.map((c) => c.text).join("")).toBe(text);
    expect(chunks.slice(0, -1).every((c) => c.text.endsWith("\n"))).toBe(true);
    expect(chunks.reduce((sum, c) => sum + c.lines, 0)).toBe(5000);
  });

  it("where a block ends does not depend on where the text starts: a cut front changes the first blocks only", () => {
    const text = printed(0, 20_000);
    const whole = splitIntoChunks(text).map((c) => c.text);
    // Blocks of about CHUNK_SIZE units on average, none over 4 × CHUNK_SIZE and a line.
    expect(text.length / whole.length).toBeGreaterThan(CHUNK_SIZE / 2);
    expect(text.length / whole.length).toBeLessThan(CHUNK_SIZE * 2);
    expect(Math.max(...whole.map((c) => c.length))).toBeLessThan(CHUNK_SIZE * 4 + 40);
    const known = new Set(whole);
    for (let line = 0; line < 5000; line += 37) {
      const cut = splitIntoChunks(text.slice(printed(0, line).length)).map((c) => c.text);
      const unknown = cut.filter((c) => !known.has(c)).length;
      expect(unknown, `cut at line ${line}`).toBeLessThanOrEqual(2);
      expect(cut.slice(unknown)).toEqual(whole.slice(whole.length - cut.length + unknown));
    }
  });
});

describe("createBlockKeeper", () => {
  it("works out only the blocks a batch changed and keeps the keys of the others", () => {
    const made: string[] = [];
    const keep = createBlockKeeper<number, string>(
      (text, start) => {
        made.push(text);
        return `${start}:${text}`;
      },
      (_, start) => start,
      String,
    );
    let log = "";
    let last = keep([], 0);
    let batches = 0;
    // A run printing 200 lines a batch, its log cut at the cap as the page does.
    for (let from = 0; from < 16_000; from += 200, batches++) {
      log = appendLogText(log, printed(from, from + 200));
      const chunks = splitIntoChunks(log);
      const blocks = keep(chunks, 0);
      expect(blocks.map((b) => b.lines)).toEqual(chunks.map((c) => c.lines));
      expect(blocks.map((b) => b.value)).toEqual(chunks.map((c) => `0:${c.text}`));
      expect(new Set(blocks.map((b) => b.key)).size).toBe(blocks.length);
      // Blocks kept from the last drawing keep their keys.
      const before = new Map(last.map((b) => [b.key, b.value]));
      const kept = blocks.filter((b) => before.get(b.key) === b.value).length;
      expect(kept).toBeGreaterThanOrEqual(Math.min(last.length, blocks.length) - 4);
      last = blocks;
    }
    expect(log.length).toBeGreaterThan(200_000);
    // Each batch worked out its last block, and its first one and maybe one more once cut.
    expect(made.length).toBeLessThanOrEqual(batches * 4);
  });

  it("gives the same block shown twice a key per place, and a block under another start a value of its own", () => {
    const keep = createBlockKeeper<string, string>(
      (text, start) => start + text,
      (value) => value.slice(-1),
      (state) => state,
    );
    const chunk = (text: string) => ({ text, lines: 1 });
    const blocks = keep([chunk("a"), chunk("a"), chunk("b"), chunk("a")], "");
    expect(blocks.map((b) => b.value)).toEqual(["a", "aa", "ab", "ba"]);
    expect(new Set(blocks.map((b) => b.key)).size).toBe(4);
    const again = keep([chunk("a"), chunk("a"), chunk("b"), chunk("a")], "");
    expect(again.map((b) => b.key)).toEqual(blocks.map((b) => b.key));
  });

  it("gives the block grown out of the last one that block's key, never a key twice", () => {
    const made: string[] = [];
    const keep = createBlockKeeper<string, string>(
      (text, start) => {
        made.push(text);
        return start + text;
      },
      () => "",
      (state) => state,
    );
    const chunk = (text: string) => ({ text, lines: 1 });
    const keys = (texts: string[], start = "") => keep(texts.map(chunk), start).map((b) => b.key);
    const [x, a] = keys(["x\n", "a"]);
    // Output added to the last block: worked out anew, under its key.
    expect(keys(["x\n", "a b"])).toEqual([x, a]);
    expect(made.at(-1)).toBe("a b");
    // The grown block ends and a new one follows it.
    const [, grown, after] = keys(["x\n", "a b\n", "c"]);
    expect(grown).toBe(a);
    expect(after).not.toBe(a);
    // The last block met again as it was keeps its key; then nothing takes it over.
    const [c, cd] = keys(["c", "c d"]);
    expect(c).toBe(after);
    expect(cd).not.toBe(c);
    // Grown in front of the block itself: each still has a key of its own.
    const twice = keys(["c d e", "c d"]);
    expect(twice[0]).toBe(cd);
    expect(new Set(twice).size).toBe(2);
    // Not under another starting state.
    expect(keys(["c d e f"], "red")[0]).not.toBe(twice[1]);
  });

  it("holds the last drawing's blocks only", () => {
    const made: string[] = [];
    const keep = createBlockKeeper<null, string>(
      (text) => {
        made.push(text);
        return text;
      },
      () => null,
      () => "",
    );
    const chunk = (text: string) => ({ text, lines: 1 });
    const first = keep([chunk("a"), chunk("b")], null);
    keep([chunk("b"), chunk("c")], null);
    const back = keep([chunk("a")], null);
    expect(made).toEqual(["a", "b", "c", "a"]);
    expect(back[0]!.key).not.toBe(first[0]!.key);
  });
});

