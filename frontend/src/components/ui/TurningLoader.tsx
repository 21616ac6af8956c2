import { LoaderCircle } from "lucide-react";
import { cn } from "../../lib/cn";
import { useSecondClock } from "../../lib/secondClock";

/**
 * The loader glyph of something running, turned one eighth further each
 * second on the page's shared clock: it shows that the run is alive without
 * an animation. The glyph sits in a box of its own size that contains its
 * layout and paint (`contain: strict`), so a step repaints that box only.
 * (Text that changes every second, such as an elapsed time, cost several
 * times as much here: each change laid out its line.)
 */
export function TurningLoader({ className }: { className?: string }) {
  const step = Math.floor(useSecondClock() / 1000) % 8;
  return (
    <span className={cn("inline-flex shrink-0 [contain:strict]", className)} aria-hidden="true">
      <LoaderCircle className="size-full" style={{ transform: `rotate(${step * 45}deg)` }} data-step={step} />
    </span>
  );
}
