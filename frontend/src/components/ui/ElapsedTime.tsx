import { useRef } from "react";
import { cn } from "../../lib/cn";
import { elapsedText, useSecondClock } from "../../lib/secondClock";

/**
 * Time since `since` (an ISO time), counting up once a second on the page's
 * shared clock. Only its own text node changes, inside a box of its own size
 * that contains its layout and paint (`contain: strict`): a tick lays out and
 * repaints these few characters and nothing around them. Without the
 * containment every tick laid out the page, which cost about ten times as
 * much in the web process. Counters on one row change in one frame (see
 * secondClock).
 */
export function ElapsedTime({ since, className }: { since: string; className?: string }) {
  const start = Date.parse(since);
  return Number.isNaN(start) ? null : <Counter start={start} className={className} />;
}

function Counter({ start, className }: { start: number; className?: string | undefined }) {
  const box = useRef<HTMLSpanElement>(null);
  const now = useSecondClock(box);
  const text = elapsedText(now - start);
  return (
    <span
      ref={box}
      className={cn("inline-block h-[1.25em] text-left leading-[1.25em] tabular-nums [contain:strict]", className)}
      // Digits are one "ch" wide here; the box grows only when the time gains a digit.
      style={{ width: `${text.length}ch` }}
      data-elapsed=""
    >
      {text}
    </span>
  );
}
