import { describe, expect, it } from "vitest";
import { fullWhen, shortWhen } from "./when";

describe("shortWhen", () => {
  // Local times: the tags read in the user's own time zone.
  const now = new Date(2025, 2, 2, 10, 45, 0);
  it.each([
    ["today", new Date(2025, 2, 2, 10, 42, 7), "10:42"],
    ["early today", new Date(2025, 2, 2, 0, 5), "00:05"],
    ["yesterday, late", new Date(2025, 2, 1, 23, 59), "昨天"],
    ["yesterday across a month", new Date(2025, 1, 28, 9, 0), "2月28日"],
    ["earlier this year", new Date(2025, 0, 15, 9, 0), "1月15日"],
    ["last year", new Date(2024, 11, 31, 23, 0), "2024/12/31"],
  ])("%s", (_case, date, text) => {
    expect(shortWhen(date.toISOString(), now)).toBe(text);
  });

  it("yesterday after the first of a month is the month's last day", () => {
    expect(shortWhen(new Date(2025, 1, 28, 9, 0).toISOString(), new Date(2025, 2, 1, 8, 0))).toBe("昨天");
  });

  it("says nothing for what is no time", () => {
    expect(shortWhen("", now)).toBe("");
    expect(shortWhen("x", now)).toBe("");
    expect(fullWhen("")).toBe("");
  });

  it("gives the full date and time", () => {
    expect(fullWhen(new Date(2025, 2, 2, 10, 42, 7).toISOString())).toBe("2025/3/2 10:42:07");
  });
});
