import { cn } from "../../lib/cn";
import { isShownRunStatus, RUN_STATUS, RunStatusGlyph, runStatusLook } from "../ui/runStatus";

const labelClass = "inline-flex items-center gap-1.5 text-xs font-medium whitespace-nowrap";

/**
 * The status of the shown run log in the log panel's header; "等待执行" when
 * there is none. Nothing in it moves; beside it, a running run's time
 * changes once a second on the page's shared clock, in the same frame as
 * the cards' counters.
 */
export function LogStatusLabel({ status }: { status: string | null | undefined }) {
  if (status == null || !isShownRunStatus(status)) {
    return <span className={cn(labelClass, "text-ink-muted dark:text-ink-muted-dark")}>等待执行</span>;
  }
  const look = RUN_STATUS[status];
  return (
    <span className={cn(labelClass, look.colour)}>
      <RunStatusGlyph look={look} place="log" />
      {look.label}
    </span>
  );
}

/** The status glyph alone, in the status colour (history lists). */
export function StatusGlyph({ status }: { status: string }) {
  const look = runStatusLook(status);
  return <RunStatusGlyph look={look} place="log" className={look.glyphColour} />;
}

/** The status's text as the label shows it. */
export function statusText(status: string): string {
  return runStatusLook(status).label;
}
