import { describe, expect, it } from "vitest";
import { splitIntoChunks } from "./logChunks";

describe("splitIntoChunks", () => {
  it.each([
    ["empty", "", 4, []],
    ["shorter than a block", "ab\ncd", 8, [["ab\ncd", 2]]],
    ["ends at the first line break after the size", "abc\nde\nfgh\ni\n", 5, [["abc\nde\n", 2], ["fgh\ni\n", 2]]],
    ["a break right at the size", "abcd\nefgh\n", 5, [["abcd\n", 1], ["efgh\n", 1]]],
    ["a line longer than a block stays whole", "abcdefghij\nk", 3, [["abcdefghij\n", 1], ["k", 1]]],
    ["empty lines count", "\n\n\n\nx", 2, [["\n\n", 2], ["\n\n", 2], ["x", 1]]],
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
});
