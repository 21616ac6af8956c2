import { expect, it } from "vitest";
import { cn } from "./cn";

it.each([
  [["h-10 px-4", "h-8 px-3"], "h-8 px-3"],
  [["bg-sky-600", "bg-surface-card"], "bg-surface-card"],
  [["max-w-lg", "max-w-md"], "max-w-md"],
  [["shadow-sm", "shadow-card-hover"], "shadow-card-hover"],
  [["a", false, undefined, "b"], "a b"],
])("cn(%j) = %j", (inputs, expected) => {
  expect(cn(...inputs)).toBe(expected);
});
