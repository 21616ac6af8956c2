import { elapsedText } from "../../lib/duration";
import { cn } from "../../lib/cn";
import { useSecondClock } from "../../lib/secondClock";

/**
 * The width of a counter's box for its text: a digit 1ch (the figures are
 * tabular), a space a third of an em, any other character (秒, 分, 小时) an
 * em. The box changes its size only when the text gets a character more or
 * less, a few times in a run's life.
 */
export function counterWidth(text: string): string {
  let digits = 0;
  let spaces = 0;
  let others = 0;
  for (const char of text) {
    if (char >= "0" && char <= "9") digits++;
    else if (char === " ") spaces++;
    else others++;
  }
  return `calc(${digits}ch + ${others + spaces / 3}em)`;
}

/**
 * How long a run has been going since `since` (ISO text): "42 秒",
 * "1 分 57 秒", "2 小时 3 分". It changes on the page's one shared clock, so
 * that every counter on the page changes in the same frame, once a second,
 * and none while the page is hidden. Drawn in a box of its own size
 * (`contain: strict`): a change lays out and repaints this box alone.
 */
export function ElapsedTime({ since, className }: { since: string; className?: string }) {
  const now = useSecondClock();
  const start = Date.parse(since);
  const text = Number.isNaN(start) ? "" : elapsedText(now - start);
  return (
    <span
      data-elapsed=""
      className={cn("inline-block h-[1lh] overflow-hidden whitespace-nowrap tabular-nums [contain:strict]", className)}
      style={{ width: counterWidth(text) }}
    >
      {text}
    </span>
  );
}
