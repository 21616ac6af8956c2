import { describe, expect, it } from "vitest";
import { LOG_TRUNCATION_MARKER } from "../../store/logText";
import { applySgr, dropCutSequence, parseAnsi, parseAnsiFrom, plainTerminalText, xterm256, type AnsiLine, type AnsiStyle } from "./ansi";

const E = "\x1b";

/** Lines as [text, style] pairs, for compact expectations. */
const shape = (lines: AnsiLine[]) => lines.map((line) => line.map((s) => [s.text, s.style] as const));
const plainText = (lines: AnsiLine[]) => lines.map((line) => line.map((s) => s.text).join("")).join("\n");

describe("parseAnsi", () => {
  it.each<[string, string, Array<Array<readonly [string, AnsiStyle]>>]>([
    ["plain text", "a\nb", [[["a", {}]], [["b", {}]]]],
    ["a colour and reset", `${E}[31mred${E}[0m plain`, [[["red", { fg: { index: 1 } }], [" plain", {}]]]],
    ["bright colours", `${E}[92mok${E}[103mbg`, [[["ok", { fg: { index: 10 } }], ["bg", { fg: { index: 10 }, bg: { index: 11 } }]]]],
    [
      "bold, dim, italic, underline",
      `${E}[1;2;3;4mx${E}[22my`,
      [[["x", { bold: true, dim: true, italic: true, underline: true }], ["y", { italic: true, underline: true }]]],
    ],
    ["an empty SGR resets", `${E}[4mu${E}[mn`, [[["u", { underline: true }], ["n", {}]]]],
    ["256 colours", `${E}[38;5;196mr${E}[38;5;3my`, [[["r", { fg: { rgb: [255, 0, 0] } }], ["y", { fg: { index: 3 } }]]]],
    ["true colour", `${E}[48;2;10;20;30mt`, [[["t", { bg: { rgb: [10, 20, 30] } }]]]],
    ["unknown codes change nothing", `${E}[31m${E}[5;53;999mx`, [[["x", { fg: { index: 1 } }]]]],
    ["reverse video on and off", `${E}[7;31mr${E}[27mn`, [[["r", { inverse: true, fg: { index: 1 } }], ["n", { fg: { index: 1 } }]]]],
    ["malformed extended colours are ignored", `${E}[38;5;300mx${E}[38;2;1mx`, [[["xx", {}]]]],
    ["cursor moves and erase are dropped", `a${E}[2K${E}[1A${E}[?25lb${E}[10;20H`, [[["ab", {}]]]],
    ["OSC titles and hyperlinks are dropped", `${E}]0;title\x07${E}]8;;https://x.test${E}\\link${E}]8;;${E}\\`, [[["link", {}]]]],
    ["other escapes and controls are dropped", `${E}(Ba${E}=b\x07c\x00`, [[["abc", {}]]]],
    ["CR LF is one line break", "a\r\nb", [[["a", {}]], [["b", {}]]]],
    ["a carriage return overwrites the line", "20%\r40%\r60%\ndone", [[["60%", {}]], [["done", {}]]]],
    ["a shorter rewrite keeps the rest", "abcdef\rXY", [[["XYcdef", {}]]]],
    [
      "an overwrite takes its own style",
      `${E}[32m....${E}[0m\r${E}[31mx`,
      [[["x", { fg: { index: 1 } }], ["...", { fg: { index: 2 } }]]],
    ],
    ["backspace moves back", "ab\bc", [[["ac", {}]]]],
  ])("%s", (_name, text, expected) => {
    expect(shape(parseAnsi(text))).toEqual(expected);
  });

  it("holds back a sequence cut at the end, and reads it whole once the rest has come", () => {
    const whole = `ok ${E}[31mred${E}]0;t\x07!`;
    for (let cut = 0; cut <= whole.length; cut++) {
      const head = parseAnsi(whole.slice(0, cut));
      // No piece of a sequence is ever shown as text.
      expect(plainText(head)).not.toMatch(/\[|31m|\]0|;t/);
      expect(plainText(head)).toBe(plainText(parseAnsi(whole)).slice(0, plainText(head).length));
    }
    expect(shape(parseAnsi(whole))).toEqual([[["ok ", {}], ["red!", { fg: { index: 1 } }]]]);
  });

  it("holds back a carriage return at the very end (its line feed may follow)", () => {
    expect(plainText(parseAnsi("50%\r"))).toBe("50%");
    expect(plainText(parseAnsi("50%\r\n"))).toBe("50%\n");
  });

  it("counts characters, not code units, when overwriting", () => {
    expect(plainText(parseAnsi("😀😀x\rab"))).toBe("abx");
  });
});

describe("cut outputs", () => {
  it.each([
    ["1;31mred", "red"],
    ["[31mred", "red"],
    ["[2Ktext", "text"],
    ["plain start", "plain start"],
    ["[2024] log", "[2024] log"],
  ])("drops the rest of a sequence behind the marker: %j", (rest, shown) => {
    for (const marker of [LOG_TRUNCATION_MARKER, "\u2026\n"]) {
      expect(dropCutSequence(marker + rest, [LOG_TRUNCATION_MARKER, "\u2026\n"])).toBe(marker + shown);
    }
    // Without a marker nothing was cut and nothing is dropped.
    expect(dropCutSequence(rest, [LOG_TRUNCATION_MARKER])).toBe(rest);
  });
});

describe("SGR helpers", () => {
  it("maps the 256-colour cube and grey ramp", () => {
    expect(xterm256(16)).toEqual([0, 0, 0]);
    expect(xterm256(231)).toEqual([255, 255, 255]);
    expect(xterm256(232)).toEqual([8, 8, 8]);
    expect(xterm256(255)).toEqual([238, 238, 238]);
  });

  it("resets colours one by one", () => {
    const style = applySgr({}, "31;42;1");
    expect(applySgr(style, "39")).toEqual({ bg: { index: 2 }, bold: true });
    expect(applySgr(style, "49")).toEqual({ fg: { index: 1 }, bold: true });
  });
});

describe("plainTerminalText", () => {
  it.each([
    ["plain lines stay as they are", "a\tb\n\nc\n", "a\tb\n\nc\n"],
    ["colours go", `${E}[1;32m\u2714 ok${E}[0m\n`, "\u2714 ok\n"],
    ["a progress bar keeps its last state", "10%\r50%\r100%\ndone", "100%\ndone"],
    ["CR LF is a line break", "a\r\nb", "a\nb"],
    ["OSC, cursor and erase sequences go", `${E}]0;t\x07a${E}[2K${E}[1Ab${E}(B`, "ab"],
    ["a cut sequence at the end waits", `ok ${E}[3`, "ok "],
  ])("%s", (_name, text, shown) => {
    expect(plainTerminalText(text)).toBe(shown);
  });
});

describe("parseAnsiFrom with standard error ranges", () => {
  it.each<[string, string, number[], Array<Array<readonly [string, AnsiStyle]>>]>([
    [
      "a range within a line, its colour kept",
      `ab${E}[32mcd${E}[0mef`,
      [1, 14],
      [[["a", {}], ["b", { stderr: true }], ["cd", { fg: { index: 2 }, stderr: true }], ["e", { stderr: true }], ["f", {}]]],
    ],
    ["across a line break", "ab\ncd", [1, 4], [[["a", {}], ["b", { stderr: true }]], [["c", { stderr: true }], ["d", {}]]]],
    ["a tab inside", "a\tb", [1, 2], [[["a", {}], ["\t", { stderr: true }], ["b", {}]]]],
    ["a carriage return overwrites with the later stream", "err\rX", [0, 3], [[["X", {}], ["rr", { stderr: true }]]]],
  ])("%s", (_case, text, ranges, expected) => {
    const { lines, end } = parseAnsiFrom(text, {}, ranges);
    expect(shape(lines)).toEqual(expected);
    expect(end.stderr).toBeUndefined();
  });
});
