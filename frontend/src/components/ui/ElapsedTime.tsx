import { cn } from "../../lib/cn";
import { elapsedText, useSecondClock } from "../../lib/secondClock";

/**
 * Time since `since` (an ISO time), counting up once a second on the page's
 * shared clock. Only its own text node changes, in a box of fixed-width
 * digits, so a tick repaints these few characters and nothing else.
 */
export function ElapsedTime({ since, className }: { since: string; className?: string }) {
  const start = Date.parse(since);
  return Number.isNaN(start) ? null : <Counter start={start} className={className} />;
}

function Counter({ start, className }: { start: number; className?: string | undefined }) {
  const now = useSecondClock();
  return (
    <span className={cn("inline-block tabular-nums", className)} data-elapsed="">
      {elapsedText(now - start)}
    </span>
  );
}
