import { describe, expect, it } from "vitest";
import { errorText } from "./errorText";
import { appendLogText, LOG_TEXT_LIMIT, LOG_TRUNCATION_MARKER } from "./logText";
import { orderByIds } from "./orderByIds";
import { sortedRunLogs, pendingRunLog } from "./runs";

describe("appendLogText", () => {
  const L = LOG_TEXT_LIMIT;

  it("uses the 13-unit marker and the 200 × 1024 limit", () => {
    expect(L).toBe(204_800);
    expect(LOG_TRUNCATION_MARKER).toBe("… 较早的日志已截断 …\n");
    expect(LOG_TRUNCATION_MARKER.length).toBe(13);
  });

  it.each([
    ["exactly the limit stays whole", "a".repeat(L - 3), "bcd", "a".repeat(L - 3) + "bcd"],
    ["one over cuts the first unit", "x" + "a".repeat(L - 1), "b", LOG_TRUNCATION_MARKER + "a".repeat(L - 1) + "b"],
    ["one huge chunk keeps its tail", "", "z".repeat(10) + "y".repeat(L), LOG_TRUNCATION_MARKER + "y".repeat(L)],
  ])("%s", (_case, output, text, expected) => {
    expect(appendLogText(output, text)).toBe(expected);
  });

  it("never carries two markers, also when appending to a cut output", () => {
    let output = appendLogText("", "q".repeat(L + 5));
    for (const chunk of ["1", "", "22", "r".repeat(L * 2)]) {
      output = appendLogText(output, chunk);
      expect(output.startsWith(LOG_TRUNCATION_MARKER)).toBe(true);
      expect(output.split(LOG_TRUNCATION_MARKER)).toHaveLength(2);
      expect(output).toHaveLength(L + LOG_TRUNCATION_MARKER.length);
    }
    expect(output.endsWith("r".repeat(L))).toBe(true);
  });

  it("may cut a surrogate pair in half", () => {
    // "😀" is two units; the cut leaves only its low half.
    const output = appendLogText("😀", "a".repeat(L - 1));
    expect(output).toBe(LOG_TRUNCATION_MARKER + "\uDE00" + "a".repeat(L - 1));
  });

  it.each([
    ["at the first line feed past the limit point", "old line\n" + "x".repeat(L - 5) + "\nkept\n", "yy", "kept\nyy"],
    ["at the point when no line feed follows it", "ab\n" + "q".repeat(L), "", "q".repeat(L)],
    ["at the point when the only line feed ends the text", "ab" + "q".repeat(L) + "\n", "", "q".repeat(L - 1) + "\n"],
  ])("cuts %s", (_case, output, text, kept) => {
    expect(appendLogText(output, text)).toBe(LOG_TRUNCATION_MARKER + kept);
  });

  it("ends with the same text however the output was split into appends", () => {
    // A small limit and a tiny alphabet bring every case about: cuts inside
    // the marker, lines longer than the limit, runs of line feeds.
    let seed = 7;
    const random = (below: number) => {
      seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31;
      return seed % below;
    };
    for (const limit of [16, 20, 40, 64]) {
      for (let round = 0; round < 300; round++) {
        const stream = Array.from({ length: random(200) }, () => "ab\n😀"[random(5)]).join("");
        const whole = appendLogText("", stream, limit);
        let output = "";
        for (let at = 0; at < stream.length; ) {
          const size = 1 + random(limit + 10);
          output = appendLogText(output, stream.slice(at, at + size), limit);
          at += size;
        }
        expect({ limit, stream, output }).toEqual({ limit, stream, output: whole });
      }
    }
  });
});

describe("orderByIds", () => {
  const records = [1, 2, 3, 4, 5].map((id) => ({ id }));
  const ids = (list: { id: number }[]) => list.map((record) => record.id);

  it.each([
    ["full list", [5, 4, 3, 2, 1], [5, 4, 3, 2, 1]],
    ["partial list: unlisted last, in old order", [4, 2], [4, 2, 1, 3, 5]],
    ["empty list keeps the order", [], [1, 2, 3, 4, 5]],
    ["unknown ids are ignored", [99, 3], [3, 1, 2, 4, 5]],
  ])("%s", (_case, order, expected) => {
    expect(ids(orderByIds(records, order))).toEqual(expected);
  });

  it("returns a new list and leaves the input alone", () => {
    const result = orderByIds(records, [2, 1]);
    expect(result).not.toBe(records);
    expect(ids(records)).toEqual([1, 2, 3, 4, 5]);
  });
});

describe("errorText", () => {
  it.each([
    ["an Error's message", new Error("分组不存在"), "分组不存在"],
    ["a text as it is", "入口不存在", "入口不存在"],
    ["anything else", { code: 1 }, "操作失败，请稍后重试"],
    ["nothing", undefined, "操作失败，请稍后重试"],
    ["a number", 42, "操作失败，请稍后重试"],
  ])("%s", (_case, failure, expected) => {
    expect(errorText(failure)).toBe(expected);
  });
});

describe("sortedRunLogs", () => {
  it("puts the later start first and breaks ties by entry id", () => {
    const logs = {
      3: pendingRunLog(3, "c", "2025-01-01T00:00:01Z"),
      1: pendingRunLog(1, "a", "2025-01-01T00:00:02Z"),
      4: pendingRunLog(4, "d", "2025-01-01T00:00:01Z"),
      2: pendingRunLog(2, "b", ""),
    };
    expect(sortedRunLogs(logs).map((log) => log.entryId)).toEqual([1, 3, 4, 2]);
  });
});
