import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { render } from "@testing-library/react";
import { createElement } from "react";
import { describe, expect, it } from "vitest";
import { appendLogBlocks, logBlocksOf } from "../../store/logBlocks";
import { LOG_TRUNCATION_MARKER } from "../../store/logText";
import { AnsiText, contrast, MIN_CONTRAST, readableOn, segmentStyle, shownChunks } from "./AnsiText";
import { CHUNK_SIZE } from "./logChunks";
import { PlainLogText } from "./PlainLogText";
import type { AnsiStyle } from "./ansi";

describe("segmentStyle", () => {
  it.each<[string, AnsiStyle, Record<string, string>, string]>([
    ["a palette colour on the panel", { fg: { index: 3 } }, { color: "var(--ansi-3)" }, ""],
    ["standard error without colours of its own: the stderr ink", { stderr: true, bold: true }, {}, "log-stderr font-bold"],
    ["standard error keeps a colour of its own", { stderr: true, fg: { index: 2 } }, { color: "var(--ansi-2)" }, ""],
    ["a bright colour", { fg: { index: 14 } }, { color: "var(--ansi-14)" }, ""],
    [
      "white on red: both from the background pairs",
      { fg: { index: 7 }, bg: { index: 1 } },
      { color: "var(--ansi-tile-7)", "background-color": "var(--ansi-tile-1)" },
      "",
    ],
    ["a background alone brings its text colour", { bg: { index: 3 } }, { color: "var(--ansi-on-3)", "background-color": "var(--ansi-tile-3)" }, ""],
    [
      "reverse video without colours swaps the panel's pair",
      { inverse: true },
      { color: "var(--ansi-default-bg)", "background-color": "var(--ansi-default-fg)" },
      "",
    ],
    [
      "reverse video of a colour",
      { inverse: true, fg: { index: 2 }, bold: true },
      { color: "var(--ansi-on-2)", "background-color": "var(--ansi-tile-2)" },
      "font-bold",
    ],
    [
      "reverse video of a pair",
      { inverse: true, fg: { index: 4 }, bg: { index: 11 } },
      { color: "var(--ansi-tile-11)", "background-color": "var(--ansi-tile-4)" },
      "",
    ],
    ["true colour that reads in both themes", { fg: { rgb: [220, 80, 0] } }, { color: "rgb(220, 80, 0)" }, ""],
    [
      "a true-colour background with dark and light text of its own",
      { bg: { rgb: [250, 250, 200] } },
      { color: "rgb(0, 0, 0)", "background-color": "rgb(250, 250, 200)" },
      "",
    ],
    ["text styles", { dim: true, italic: true, underline: true }, {}, "opacity-60 italic underline"],
  ])("%s", (_name, style, expected, className) => {
    const { className: classes, css } = segmentStyle(style);
    const span = document.createElement("span");
    for (const [key, value] of Object.entries(css)) {
      span.style.setProperty(key.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`), String(value));
    }
    for (const [property, value] of Object.entries(expected)) expect(span.style.getPropertyValue(property)).toBe(value);
    expect(classes).toBe(className);
  });

  it.each<[[number, number, number], string[]]>([
    [[1, 2, 3], ["ansi-fix-dark"]],
    [[250, 250, 250], ["ansi-fix-light"]],
    [[128, 128, 128], []],
  ])("a true colour %j too faint for a theme's panel gets a stand-in there: %j", (rgb, fixes) => {
    const { className, css } = segmentStyle({ fg: { rgb } });
    expect(css.color).toBe(`rgb(${rgb.join(", ")})`);
    expect(className.split(" ").filter(Boolean)).toEqual(fixes);
    for (const theme of ["light", "dark"] as const) {
      const stand = (css as Record<string, string>)[`--ansi-${theme}`];
      expect(stand !== undefined).toBe(fixes.includes(`ansi-fix-${theme}`));
    }
  });

  it("a stand-in reads on its panel", () => {
    expect(contrast(readableOn("dark", [1, 2, 3]), [0x0c, 0x13, 0x21])).toBeGreaterThanOrEqual(MIN_CONTRAST);
    expect(contrast(readableOn("light", [250, 250, 250]), [0xe7, 0xed, 0xf4])).toBeGreaterThanOrEqual(MIN_CONTRAST);
  });
});

describe("the palette in the stylesheet", () => {
  const sheet = readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "../../index.css"), "utf8");
  const block = (selector: string) => {
    const start = sheet.indexOf(`  ${selector} {\n    --ansi-`);
    expect(start).toBeGreaterThanOrEqual(0);
    const body = sheet.slice(start, sheet.indexOf("}", start));
    return Object.fromEntries([...body.matchAll(/--(ansi-[\w-]+):\s*(#[0-9a-f]{3,6});/g)].map((m) => [m[1]!, m[2]!]));
  };
  const rgb = (hex: string): [number, number, number] => {
    const full = hex.length === 4 ? hex.replace(/[0-9a-f]/g, (c) => c + c) : hex;
    return [1, 3, 5].map((at) => parseInt(full.slice(at, at + 2), 16)) as [number, number, number];
  };
  const light = block(":root");
  const dark = { ...light, ...block(".dark") };
  const indexes = Array.from({ length: 16 }, (_, i) => i);

  it.each([
    ["light", light],
    ["dark", dark],
  ])("the 16 colours in the %s theme differ from each other and from the text, and read on the panel", (_theme, vars) => {
    const colours = indexes.map((i) => vars[`ansi-${i}`]!);
    expect(new Set([...colours, vars["ansi-default-fg"]]).size).toBe(17);
    const panel = rgb(vars["ansi-default-bg"]!);
    for (const colour of colours) expect(contrast(rgb(colour), panel)).toBeGreaterThanOrEqual(MIN_CONTRAST);
  });

  it("standard error's ink in each theme is red-tinted, reads at 4.5:1 on the panel and differs from the text", () => {
    for (const selector of [":root", ".dark"]) {
      const start = sheet.indexOf(`  ${selector} {\n    --ansi-`);
      const ink = /--log-stderr:\s*(#[0-9a-f]{6});/.exec(sheet.slice(start, sheet.indexOf("}", start)))?.[1];
      expect(ink, selector).toBeDefined();
      const vars = selector === ":root" ? light : dark;
      const [r, g, b] = rgb(ink!);
      expect(r).toBeGreaterThan(Math.max(g, b));
      expect(contrast(rgb(ink!), rgb(vars["ansi-default-bg"]!))).toBeGreaterThanOrEqual(4.5);
      expect(ink).not.toBe(vars["ansi-default-fg"]);
    }
  });

  it("a background's own text reads on it, and so do white on red and black on yellow", () => {
    for (const i of indexes) {
      expect(contrast(rgb(light[`ansi-on-${i}`]!), rgb(light[`ansi-tile-${i}`]!))).toBeGreaterThanOrEqual(4.5);
    }
    expect(contrast(rgb(light["ansi-tile-7"]!), rgb(light["ansi-tile-1"]!))).toBeGreaterThanOrEqual(4.5);
    expect(contrast(rgb(light["ansi-tile-0"]!), rgb(light["ansi-tile-3"]!))).toBeGreaterThanOrEqual(4.5);
  });
});

describe("AnsiText in blocks", () => {
  const E = "\x1b";
  it("carries a style from one block into the next, and keeps unchanged blocks when output is added", () => {
    // A line as long as a block always ends one.
    const filler = `${"x".repeat(CHUNK_SIZE)}\n`;
    const text = `${E}[32m${filler}still green\n`;
    const { container, rerender } = render(createElement(AnsiText, { text }));
    const blocks = () => [...container.querySelectorAll("pre > div")];
    expect(blocks().length).toBe(2);
    const green = [...blocks()[1]!.querySelectorAll("span")].find((s) => s.textContent === "still green");
    expect(green!.style.color).toBe("var(--ansi-2)");
    const firstBlock = blocks()[0]!.firstChild;

    rerender(createElement(AnsiText, { text: `${text}${E}[0mplain` }));
    expect(blocks()[0]!.firstChild).toBe(firstBlock);
    expect(container.textContent).toBe(`${filler}still green\nplain`);
  });
});

describe.each([
  ["AnsiText", AnsiText],
  ["PlainLogText", PlainLogText],
])("%s while a run prints", (_, Text) => {
  // WebKit leaves a newly inserted content-visibility block out of the
  // page's text until its next rendering update: the block that output is
  // added to keeps its element.
  it("draws the block that takes the new output in the same element, and a block after it in a new one", () => {
    let blocks = logBlocksOf("tick 0\n");
    const { container, rerender } = render(createElement(Text, { text: "", blocks }));
    const drawn = () => [...container.querySelectorAll("pre > div")];
    const tail = drawn()[0]!;
    for (let tick = 1; tick < 5; tick++) {
      blocks = appendLogBlocks(blocks, `tick ${tick}\n`);
      rerender(createElement(Text, { text: "", blocks }));
      expect(drawn()).toEqual([tail]);
      expect(tail.textContent).toBe(`tick 0\n${"tick 1\ntick 2\ntick 3\ntick 4\n".slice(0, tick * 7)}`);
    }
    // A line as long as a block ends it: the next output starts a block of its own.
    const long = `${"x".repeat(CHUNK_SIZE)}\n`;
    blocks = appendLogBlocks(appendLogBlocks(blocks, long), "tick 5\n");
    rerender(createElement(Text, { text: "", blocks }));
    expect(drawn().length).toBe(2);
    expect(drawn()[0]).toBe(tail);
    const next = drawn()[1]!;
    blocks = appendLogBlocks(blocks, "tick 6\n");
    rerender(createElement(Text, { text: "", blocks }));
    expect(drawn()).toEqual([tail, next]);
    expect(container.textContent).toBe(`tick 0\ntick 1\ntick 2\ntick 3\ntick 4\n${long}tick 5\ntick 6\n`);
  });
});

describe("shownChunks with standard error", () => {
  const marker = LOG_TRUNCATION_MARKER;
  // A log whose front was cut: marks count from the start of the run.
  const cutLog = (body: string) => logBlocksOf(marker + body);

  it("moves the ranges behind the cut's marker, past the rest of an escape sequence it dropped", () => {
    const body = "[31merr\nout\n";
    // "[31merr\n" came on standard error; the run had printed 1000 units before.
    const marks = { end: 1000 + body.length, ranges: [1000, 1008] };
    const [first] = shownChunks(cutLog(body), marks);
    expect(first!.text).toBe(`${marker}err\nout\n`);
    expect(first!.stderr).toEqual([marker.length, marker.length + 4]);
  });

  it("gives each block its own ranges and none to a block of standard output", () => {
    const filler = `${"x".repeat(CHUNK_SIZE)}\n`; // a line as long as a block ends one
    const text = `${filler}tail\n`;
    const marks = { end: text.length, ranges: [CHUNK_SIZE - 2, CHUNK_SIZE + 3] };
    const chunks = shownChunks(text, marks);
    expect(chunks.map((chunk) => chunk.stderr)).toEqual([[CHUNK_SIZE - 2, CHUNK_SIZE + 1], [0, 2]]);
    expect(shownChunks(text, undefined).map((chunk) => chunk.stderr)).toEqual([undefined, undefined]);
  });
});
