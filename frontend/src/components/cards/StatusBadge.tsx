import { Play } from "lucide-react";
import type { LastRun } from "../../bridge/types";
import { formatDuration } from "../../lib/duration";
import { fullWhen, shortWhen } from "../../lib/when";
import type { RunState } from "../../store/runs";
import { ElapsedTime } from "../ui/ElapsedTime";
import { LiveDot } from "../ui/LiveDot";
import { RunStatusGlyph, runStatusLook } from "../ui/runStatus";

export interface StatusBadgeProps {
  /** The entry's latest run on this page, or none when it has not run since the page loaded. */
  state: RunState | null | undefined;
  /** The entry's last run in the history when the page loaded: shown while `state` is none. */
  last?: LastRun | undefined;
}

/**
 * The state of an entry's latest run, at the bottom left of its card: its
 * run on this page, else its last run in the history (so a restart does not
 * forget it). A finished run says when it ended ("失败 · 10:42",
 * "成功 · 昨天"; the full time, duration and exit code in its tooltip). A
 * running one shows how long it has run and a dot, both changing once a
 * second on the page's shared clock; nothing in it is animated.
 */
export function StatusBadge({ state, last }: StatusBadgeProps) {
  const shown = state ?? last;
  if (!shown) {
    return (
      <span className="entry-play" aria-hidden="true">
        <Play className="size-3.5" fill="currentColor" />
      </span>
    );
  }
  const look = runStatusLook(shown.status);
  if (look.live) {
    const since = "startedAt" in shown ? shown.startedAt : undefined;
    return (
      <span className="status-badge" data-status={look.key}>
        <RunStatusGlyph look={look} place="card" />
        {look.cardLabel}
        {since ? <ElapsedTime since={since} /> : null}
        <LiveDot />
      </span>
    );
  }
  const ended = "endedAt" in shown ? shown.endedAt || shown.startedAt : "";
  const when = shortWhen(ended);
  const details = [
    look.label,
    fullWhen(ended),
    "durationMs" in shown && shown.durationMs > 0 ? `用时 ${formatDuration(shown.durationMs)}` : "",
    "exitCode" in shown && shown.exitCode >= 0 ? `退出码 ${shown.exitCode}` : "",
  ].filter((part) => part !== "");
  return (
    <span className="status-badge" data-status={look.key} title={details.join(" · ")}>
      <RunStatusGlyph look={look} place="card" />
      {look.cardLabel}
      {when ? <span className="tabular-nums">{`· ${when}`}</span> : null}
    </span>
  );
}
