import { describe, expect, it } from "vitest";
import { cardWindow, columnsFor, firstWindow, wholeGrid } from "./cardWindow";

describe("columnsFor", () => {
  it.each([
    [0, 1],
    [219, 1],
    [220, 1],
    [455, 1],
    [456, 2],
    [1180, 5],
  ])("a grid %i px wide has %i columns", (width, columns) => {
    expect(columnsFor(width)).toBe(columns);
  });
});

describe("cardWindow", () => {
  // 4 columns, 100 rows of 164 px, a 600 px view.
  const base = { width: 4 * 220 + 3 * 16, viewport: 600, pitch: 164 };

  it.each([
    // At the top: rows 0 to 4 visible (600 / 164 rounded up), two more below.
    ["at the top", 0, { start: 0, end: 24, padTop: 0, padBottom: 94 * 164 }],
    // Scrolled 50 rows down: rows 48 to 56 (two above, two below).
    ["scrolled down", -50 * 164, { start: 48 * 4, end: 56 * 4, padTop: 48 * 164, padBottom: 44 * 164 }],
    // At the end: the last rows, nothing below.
    ["at the end", -(100 * 164 - 600), { start: 94 * 4, end: 400, padTop: 94 * 164, padBottom: 0 }],
    // The grid begins below the view: only the rows of the overscan.
    ["below the view", 700, { start: 0, end: 8, padTop: 0, padBottom: 98 * 164 }],
    // Far below: nothing drawn, all kept as padding.
    ["far below", 5000, { start: 0, end: 0, padTop: 0, padBottom: 100 * 164 }],
    // Far above: nothing drawn, all kept as padding.
    ["far above", -100_000, { start: 400, end: 400, padTop: 100 * 164, padBottom: 0 }],
  ])("%s", (_, top, expected) => {
    const shown = cardWindow(400, { ...base, top });
    expect(shown).toEqual(expected);
    // The drawn rows and the padding make up the whole grid's height.
    const drawnRows = Math.ceil((shown.end - shown.start) / 4);
    expect(shown.padTop + drawnRows * 164 + shown.padBottom).toBe(100 * 164);
  });

  it("a last row that is not full is drawn as a row", () => {
    expect(cardWindow(10, { ...base, top: 0 })).toEqual({ start: 0, end: 10, padTop: 0, padBottom: 0 });
  });

  it.each([
    ["no width", { width: 0, top: 0, viewport: 600, pitch: 164 }],
    ["no view", { width: 900, top: 0, viewport: 0, pitch: 164 }],
    ["no pitch", { width: 900, top: 0, viewport: 600, pitch: 0 }],
  ])("draws every card without layout (%s)", (_, geometry) => {
    expect(cardWindow(500, geometry)).toEqual(wholeGrid(500));
  });

  it("before measuring, draws at least what a window of that size shows", () => {
    // 1180 × 760: at most 5 columns and 5 rows visible, two more rows below.
    expect(firstWindow(500, 1180, 760)).toMatchObject({ start: 0, end: 35, padTop: 0 });
    // Without the rows beyond the view: the five rows alone.
    expect(firstWindow(500, 1180, 760, 0)).toMatchObject({ start: 0, end: 25, padTop: 0 });
  });

  it("draws only the rows in view without overscan", () => {
    // Scrolled 50 rows down: rows 50 to 53 meet the 600 px view.
    expect(cardWindow(400, { ...base, top: -50 * 164 }, 0)).toEqual({
      start: 50 * 4,
      end: 54 * 4,
      padTop: 50 * 164,
      padBottom: 46 * 164,
    });
  });
});
