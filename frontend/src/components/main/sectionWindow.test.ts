import { describe, expect, it } from "vitest";
import { SECTION_GAP, sectionHeight, sectionWindow, wholeList } from "./sectionWindow";

describe("sectionHeight", () => {
  // 4 columns (4 × 220 + 3 × 16 px), a 36 px header, rows 164 px apart.
  const metrics = { width: 4 * 220 + 3 * 16, header: 36, pitch: 164 };

  it.each([
    [0, 36],
    [1, 36 + 148],
    [4, 36 + 148],
    [5, 36 + 164 + 148],
    [33, 36 + 8 * 164 + 148],
  ])("a section of %i cards is %i px high", (count, height) => {
    expect(sectionHeight(count, metrics)).toBe(height);
  });

  it("follows the columns of the width", () => {
    expect(sectionHeight(4, { ...metrics, width: 220 })).toBe(36 + 3 * 164 + 148);
  });
});

describe("sectionWindow", () => {
  // Ten sections of 400 px, 36 px apart (each starts 436 px below the last), a 600 px view.
  const heights = Array.from({ length: 10 }, () => 400);
  const step = 400 + SECTION_GAP;
  const total = 10 * step;

  it.each([
    // At the top: sections 0 and 1 meet the view.
    ["at the top", 0, 0, { start: 0, end: 2, padTop: 0, padBottom: 8 * step }],
    // 1000 px down: the view [1000, 1600) meets sections 2 and 3.
    ["scrolled down", -1000, 0, { start: 2, end: 4, padTop: 2 * step, padBottom: 6 * step }],
    // The same with a view's height more on each side: [400, 2200) meets sections 1 to 5.
    ["with overscan", -1000, 600, { start: 1, end: 6, padTop: step, padBottom: 4 * step }],
    // A view that shows only the gap between two sections draws the next one.
    ["in a gap", -(400 + 1), 0, { start: 1, end: 3, padTop: step, padBottom: 7 * step }],
    // At the end: the last two sections, nothing below.
    ["at the end", -(total - SECTION_GAP - 600), 0, { start: 8, end: 10, padTop: 8 * step, padBottom: 0 }],
    // The list begins below the view: nothing drawn, all kept as padding.
    ["below the view", 700, 0, { start: 0, end: 0, padTop: 0, padBottom: total - SECTION_GAP }],
    // Scrolled past the list: nothing drawn, all kept above.
    ["past the list", -(total + 100), 0, { start: 10, end: 10, padTop: total - SECTION_GAP, padBottom: 0 }],
  ])("%s", (_, top, overscan, expected) => {
    expect(sectionWindow(heights, top, 600, overscan)).toEqual(expected);
  });

  it("keeps the list's height: padding and drawn sections add up to the whole", () => {
    const mixed = [120, 800, 36, 1500, 300, 300, 90];
    const whole = mixed.reduce((sum, height) => sum + height, 0) + SECTION_GAP * (mixed.length - 1);
    for (const top of [0, -100, -900, -2000, -3000]) {
      const shown = sectionWindow(mixed, top, 500, 200);
      const drawn = mixed.slice(shown.start, shown.end);
      const drawnHeight = drawn.reduce((sum, height) => sum + height, 0) + SECTION_GAP * Math.max(0, drawn.length - 1);
      expect(shown.padTop + drawnHeight + shown.padBottom).toBe(whole);
      expect(shown.end).toBeGreaterThan(shown.start);
    }
  });

  it("draws everything where the view has no size", () => {
    expect(sectionWindow(heights, 0, 0, 0)).toEqual(wholeList(10));
  });
});
