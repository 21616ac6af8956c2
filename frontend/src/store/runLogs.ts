import type { ExecutionResult, RunStatus } from "../bridge/types";

/** One entry's latest run as the log panel shows it. */
export interface RunLog {
  entryId: number;
  entryName: string;
  status: RunStatus;
  output: string;
  error: string;
  exitCode: number;
  startedAt: string;
  endedAt: string;
  durationMs: number;
}

/** A run that was asked for and has not been answered yet. */
export interface PendingRunState {
  entryId: number;
  status: "running";
  message: string;
}

/**
 * What the entry cards read of an entry's latest run: pending, the service's
 * answer as it came, or the page's failure record (same shape as an answer).
 */
export type RunState = PendingRunState | ExecutionResult;

export const PENDING_RUN_MESSAGE = "运行中";
export const FAILED_CALL_MESSAGE = "执行失败";

/** Name used for an entry the page knows only by its id. */
export function fallbackEntryName(entryId: number): string {
  return `入口 ${entryId}`;
}

export function pendingRunLog(entryId: number, entryName: string, startedAt: string): RunLog {
  return {
    entryId,
    entryName,
    status: "running",
    output: "",
    error: "",
    exitCode: -1,
    startedAt,
    endedAt: "",
    durationMs: 0,
  };
}

/** "success" and "stopped" stay; every other result status counts as "failed". */
export function runLogStatus(status: unknown): "success" | "failed" | "stopped" {
  return status === "success" || status === "stopped" ? status : "failed";
}

/**
 * All run logs in the log panel's order: later startedAt first (compared as
 * text by the locale's rules), equal texts by ascending entry id.
 */
export function sortedRunLogs(logSessions: Readonly<Record<number, RunLog>>): RunLog[] {
  return Object.values(logSessions).sort(
    (a, b) => (b.startedAt ?? "").localeCompare(a.startedAt ?? "") || a.entryId - b.entryId,
  );
}

/**
 * The run log the log panel shows: the active entry's, else the newest by the
 * panel's order; undefined when there is none.
 */
export function shownRunLog(state: {
  logSessions: Readonly<Record<number, RunLog>>;
  activeLogEntryID: number | null;
}): RunLog | undefined {
  if (state.activeLogEntryID !== null) {
    const active = state.logSessions[state.activeLogEntryID];
    if (active) return active;
  }
  return sortedRunLogs(state.logSessions)[0];
}
