import { cn } from "../../lib/cn";
import { useSecondClock } from "../../lib/secondClock";

/**
 * A small dot in the current colour that changes between full and faint
 * once a second on the page's shared clock: it shows that something is
 * alive without an animation. A step changes only the dot's colour, in a box
 * of its own size (`contain: strict`): no layout, a few pixels repainted.
 * (An elapsed-time text or a turning glyph changed each second cost several
 * times as much in the web process: text lays out its line, a turned SVG
 * glyph is drawn again.)
 */
export function LiveDot({ className }: { className?: string }) {
  const full = Math.floor(useSecondClock() / 1000) % 2 === 0;
  return (
    <span
      className={cn("inline-block size-1.5 shrink-0 rounded-full [contain:strict]", className)}
      style={{ backgroundColor: full ? "currentColor" : "color-mix(in oklab, currentColor 30%, transparent)" }}
      data-live={full ? "full" : "faint"}
      aria-hidden="true"
    />
  );
}
