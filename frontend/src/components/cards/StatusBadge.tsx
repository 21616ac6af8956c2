import { Play } from "lucide-react";
import type { RunState } from "../../store/runs";
import { LiveDot } from "../ui/LiveDot";
import { RunStatusGlyph, runStatusLook } from "../ui/runStatus";

export interface StatusBadgeProps {
  /** The entry's latest run on this page, or none when it has not run since the page loaded. */
  state: RunState | null | undefined;
}

/**
 * The state of an entry's latest run, at the bottom left of its card. Nothing
 * in it is animated: a running badge shows it is alive by a dot that changes
 * between full and faint once a second.
 */
export function StatusBadge({ state }: StatusBadgeProps) {
  if (!state) {
    return (
      <span className="entry-play" aria-hidden="true">
        <Play className="size-3.5" fill="currentColor" />
      </span>
    );
  }
  const look = runStatusLook(state.status);
  return (
    <span className="status-badge" data-status={look.key}>
      <RunStatusGlyph look={look} place="card" />
      {look.cardLabel}
      {look.live ? <LiveDot /> : null}
    </span>
  );
}
