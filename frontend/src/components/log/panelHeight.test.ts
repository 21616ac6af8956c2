import { describe, expect, it } from "vitest";
import { draggedLogPanelHeight, initialLogPanelHeight, maxLogPanelHeight, shownLogPanelHeight } from "./panelHeight";

describe("log panel height", () => {
  it.each([
    ["missing key", null, 900, 230],
    ["empty text", "", 900, 230],
    ["not a number", "tall", 900, 230],
    ["infinite", "Infinity", 900, 230],
    ["below the minimum", "100", 900, 230],
    ["exactly the minimum", "140", 900, 140],
    ["usable value", "312", 900, 312],
    ["above the bound is cut to it", "10000", 900, 580],
    ["default is cut too in a short window", null, 640, 220],
    ["at the smallest window the minimum: two rows of cards stay", null, 560, 140],
    ["window under 460 px: always the minimum", "300", 450, 140],
    ["window under 400 px, default", "abc", 250, 140],
  ])("initial height, %s", (_case, stored, windowHeight, height) => {
    expect(initialLogPanelHeight(stored, windowHeight)).toBe(height);
  });

  it.each([
    ["upper bound follows the window", 900, 580],
    ["where the reserves meet, one row of cards", 740, 420],
    ["below it, two pixels for each pixel", 700, 340],
    ["at the compact height two rows of cards", 640, 220],
    ["the smallest window: the minimum", 560, 140],
    ["never below the minimum", 380, 140],
  ])("%s", (_case, windowHeight, bound) => {
    expect(maxLogPanelHeight(windowHeight)).toBe(bound);
  });

  it.each([
    ["moving up grows it", 230, 500, 450, 900, 280],
    ["moving down shrinks it", 230, 500, 560, 900, 170],
    ["far up stops at the window less 320 px", 230, 500, 0, 900, 580],
    ["far down stops at 140 px", 230, 500, 900, 900, 140],
    ["the bound is taken afresh from the window", 230, 500, 0, 800, 480],
  ])("drag: %s", (_case, startHeight, startY, pointerY, windowHeight, height) => {
    expect(draggedLogPanelHeight(startHeight, startY, pointerY, windowHeight)).toBe(height);
  });

  it.each([
    ["a chosen height that fits is kept", 400, 900, 400],
    ["a window that shrinks lowers it, leaving a row of cards", 400, 760, 400],
    ["the smallest window lowers it to the minimum, leaving two rows", 400, 560, 140],
    ["never below the minimum", 400, 300, 140],
  ])("shown height: %s", (_case, height, windowHeight, shown) => {
    expect(shownLogPanelHeight(height, windowHeight)).toBe(shown);
  });
});
