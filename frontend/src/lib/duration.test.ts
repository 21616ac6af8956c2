import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { elapsedText, formatDuration } from "./duration";

// The table the service's formatter is tested against too (tests/core/core_test.cpp).
const table = JSON.parse(
  readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "../../../tests/core/duration_cases.json"), "utf8"),
) as { cases: [number, string][] };

describe("formatDuration", () => {
  it("has the shared table to read", () => {
    expect(table.cases.length).toBeGreaterThanOrEqual(10);
  });

  it.each(table.cases)("%d ms reads %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });

  it("reads what is no length as 0", () => {
    expect(formatDuration(Number.NaN)).toBe("0 ms");
    expect(formatDuration(12.9)).toBe("12 ms");
  });
});

describe("elapsedText", () => {
  it.each([
    [-20, "0 秒"],
    [0, "0 秒"],
    [999, "0 秒"],
    [1000, "1 秒"],
    [42_900, "42 秒"],
    [59_999, "59 秒"],
    [60_000, "1 分 0 秒"],
    [117_999, "1 分 57 秒"],
    [7_380_000, "2 小时 3 分"],
  ])("%d ms running reads %s", (ms, text) => {
    expect(elapsedText(ms)).toBe(text);
  });
});
