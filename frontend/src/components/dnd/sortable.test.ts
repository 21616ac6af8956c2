import { describe, expect, it } from "vitest";
import { movedIds } from "./sortable";

describe("movedIds", () => {
  it.each([
    [[1, 2, 3, 4], 1, 3, [2, 3, 1, 4]],
    [[1, 2, 3, 4], 4, 2, [1, 4, 2, 3]],
    [[1, 2, 3], 2, 2, null],
    [[1, 2, 3], 2, undefined, null],
    [[1, 2, 3], 2, 9, null],
  ])("moving in %j: %s onto %s gives %j", (ids, active, over, expected) => {
    expect(movedIds(ids, active, over)).toEqual(expected);
  });
});
