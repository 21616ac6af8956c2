import { Check, CircleX, LoaderCircle, Play, Square } from "lucide-react";
import type { RunState } from "../../store/runs";
import { LiveDot } from "../ui/LiveDot";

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
  switch (state.status) {
    case "running":
      return (
        <span className="status-badge" data-status="running">
          <LoaderCircle className="size-3.5" aria-hidden="true" />
          运行中
          <LiveDot />
        </span>
      );
    case "success":
      return (
        <span className="status-badge" data-status="success">
          <Check className="size-3.5" aria-hidden="true" />
          成功
        </span>
      );
    case "stopped":
      return (
        <span className="status-badge" data-status="stopped">
          <Square className="size-3" fill="currentColor" aria-hidden="true" />
          已终止
        </span>
      );
    default:
      return (
        <span className="status-badge" data-status="failed">
          <CircleX className="size-3.5" aria-hidden="true" />
          失败
        </span>
      );
  }
}
