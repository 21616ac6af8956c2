import { LoaderCircle } from "lucide-react";
import { useSecondClock } from "../../lib/secondClock";

/**
 * The loader glyph of something running, turned one eighth further each
 * second on the page's shared clock: it shows that the run is alive without
 * an animation. A step changes only the glyph's transform (no layout), so it
 * repaints the glyph's own small box. (Text that changes every second, such
 * as an elapsed time, costs several times as much here: each change lays
 * out its line.)
 */
export function TurningLoader({ className }: { className?: string }) {
  const step = Math.floor(useSecondClock() / 1000) % 8;
  return (
    <LoaderCircle
      className={className}
      style={{ transform: `rotate(${step * 45}deg)` }}
      data-step={step}
      aria-hidden="true"
    />
  );
}
