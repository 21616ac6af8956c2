import type { ExecutionEvent } from "../bridge/types";
import { appendLogText } from "./logText";
import { fallbackEntryName, pendingRunLog, runLogStatus, type RunLog } from "./runLogs";

/** The part of the store that execution events change. */
export interface RunLogView {
  logSessions: Record<number, RunLog>;
  activeLogEntryID: number | null;
  logPanelCollapsed: boolean;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const integer = (value: unknown, fallback: number): number =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;

/** Reads what the page needs of an event; null for anything that is not one. */
function readEvent(value: unknown): ExecutionEvent | null {
  if (typeof value !== "object" || value === null) return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.entryId !== "number" || !Number.isFinite(raw.entryId)) return null;
  return {
    entryId: raw.entryId,
    entryName: text(raw.entryName),
    kind: text(raw.kind),
    stream: text(raw.stream),
    text: text(raw.text),
    status: text(raw.status),
    error: text(raw.error),
    exitCode: integer(raw.exitCode, -1),
    timestamp: text(raw.timestamp),
    durationMs: integer(raw.durationMs, 0),
  };
}

/**
 * Applies execution events, in order, to the run logs. Returns the changed
 * fields (new objects; the given state is not touched), or null when nothing
 * changed. Consecutive output of one entry is joined before it is appended,
 * which gives the same text as appending chunk by chunk but cuts only once.
 */
export function applyExecutionEvents(
  state: RunLogView,
  events: readonly unknown[],
  now: () => string,
): Partial<RunLogView> | null {
  let logs: Record<number, RunLog> | null = null;
  let activeLogEntryID = state.activeLogEntryID;
  let logPanelCollapsed = state.logPanelCollapsed;
  const unappended = new Map<number, string[]>();

  const current = (id: number): RunLog | undefined => (logs ?? state.logSessions)[id];
  const write = (log: RunLog) => {
    logs ??= { ...state.logSessions };
    logs[log.entryId] = log;
  };
  const appendHeld = (id: number) => {
    const chunks = unappended.get(id);
    const log = current(id);
    unappended.delete(id);
    const joined = chunks?.join("") ?? "";
    // Appending nothing never changes an output, cut or not.
    if (joined !== "" && log) write({ ...log, output: appendLogText(log.output, joined) });
  };

  for (const value of events) {
    const event = readEvent(value);
    if (!event) continue;
    const id = event.entryId;
    const existing = current(id);
    const base = existing ?? pendingRunLog(id, event.entryName || fallbackEntryName(id), now());
    switch (event.kind) {
      case "started":
        unappended.delete(id);
        write(pendingRunLog(id, event.entryName || base.entryName, event.timestamp || base.startedAt));
        activeLogEntryID = id;
        logPanelCollapsed = false;
        break;
      case "output": {
        if (!existing || (event.entryName && event.entryName !== base.entryName)) {
          write({ ...base, entryName: event.entryName || base.entryName });
        }
        const chunks = unappended.get(id);
        if (chunks) chunks.push(event.text);
        else unappended.set(id, [event.text]);
        break;
      }
      case "finished":
        appendHeld(id);
        write({
          ...(current(id) ?? base),
          entryName: event.entryName || base.entryName,
          status: runLogStatus(event.status),
          error: event.error,
          exitCode: event.exitCode,
          durationMs: event.durationMs,
          endedAt: event.timestamp,
        });
        break;
      default:
        break;
    }
  }
  for (const id of [...unappended.keys()]) appendHeld(id);

  const changes: Partial<RunLogView> = {};
  if (logs) changes.logSessions = logs;
  if (activeLogEntryID !== state.activeLogEntryID) changes.activeLogEntryID = activeLogEntryID;
  if (logPanelCollapsed !== state.logPanelCollapsed) changes.logPanelCollapsed = logPanelCollapsed;
  return Object.keys(changes).length > 0 ? changes : null;
}
