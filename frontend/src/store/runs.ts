// Runs on the page: each entry's latest run state (what its card shows) and
// run log (what the log panel shows), with the log panel's choice of what it
// shows. One reducer writes all of it, fed by the execution event stream and
// by ExecuteEntry's answer; the views read it through the selectors below.
import type { ExecutionEvent, ExecutionResult, RunRecord, RunStatus } from "../bridge/types";
import { appendLogBlocks, logBlocksOf, logBlocksText, type LogBlocks } from "./logBlocks";
import { appendStderrMarks, eventStderrRanges, HeldStderr, type StderrMarks } from "./logStreams";
import { LOG_TRUNCATION_MARKER } from "./logText";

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
  /** Where output came on standard error; none when none of the output kept did. */
  stderr?: StderrMarks;
}

/**
 * A run that was asked for and has not been answered yet, or a run that
 * another process (the command line, a timer, another window) started, which
 * only its events tell about (`elsewhere`).
 */
export interface PendingRunState {
  entryId: number;
  status: "running";
  message: string;
  /** When it started (ISO text): the request's time, then the started event's. */
  startedAt?: string;
  elsewhere?: true;
}

/**
 * What the entry cards read of an entry's latest run: pending, the service's
 * answer as it came, or the page's failure record (same shape as an answer).
 */
export type RunState = PendingRunState | ExecutionResult;

export interface RunsState {
  /**
   * Runs asked for from this page, by entry: set when asked, replaced by the
   * answer; and runs started elsewhere, from their started and finished events.
   */
  runStates: Record<number, RunState>;
  /** Each entry's latest run log, from the events and the answer. */
  logSessions: Record<number, RunLog>;
  activeLogEntryID: number | null;
  logPanelCollapsed: boolean;
  /** A past run from the run history that the log panel shows instead of the live log of its entry. */
  pastRun: RunRecord | null;
}

export const initialRunsState: RunsState = {
  runStates: {},
  logSessions: {},
  activeLogEntryID: null,
  logPanelCollapsed: false,
  pastRun: null,
};

/** A run asked for from this page: which entry, under which name, when (ISO text). */
export interface RunRequest {
  entryId: number;
  entryName: string;
  at: string;
}

export type RunAction =
  /** ExecuteEntry was called. */
  | { type: "requested"; request: RunRequest }
  /** Execution events, in arrival order; `at` dates a run log an event has to make up. */
  | { type: "events"; events: readonly unknown[]; at: string }
  /** ExecuteEntry answered (after the events its run emitted). */
  | { type: "answered"; request: RunRequest; result: ExecutionResult }
  /** The ExecuteEntry call itself failed; `at` is when. */
  | { type: "callFailed"; request: RunRequest; error: string; at: string }
  /** Empty the output and error of the shown run log. */
  | { type: "logCleared" }
  | { type: "logSelected"; entryId: number }
  | { type: "panelToggled" }
  | { type: "pastRunShown"; record: RunRecord }
  | { type: "pastRunClosed" }
  /** The service cleared an entry's run history (0: every entry's). */
  | { type: "historyCleared"; entryId: number };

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
 * Applies an action. Returns the changed fields (new objects; the given state
 * is not touched), or null when nothing changed.
 */
export function reduceRuns(state: RunsState, action: RunAction): Partial<RunsState> | null {
  switch (action.type) {
    case "requested": {
      const { entryId, entryName, at } = action.request;
      return {
        runStates: {
          ...state.runStates,
          [entryId]: { entryId, status: "running", message: PENDING_RUN_MESSAGE, startedAt: at },
        },
        logSessions: { ...state.logSessions, [entryId]: pendingRunLog(entryId, entryName, at) },
        activeLogEntryID: entryId,
        logPanelCollapsed: false,
        pastRun: null,
      };
    }
    case "events": {
      const changes = applyExecutionEvents(state, action.events, action.at);
      // A run that starts takes the panel back to the live log.
      return changes && changes.activeLogEntryID !== undefined ? { ...changes, pastRun: null } : changes;
    }
    case "answered": {
      const { request, result } = action;
      const log = state.logSessions[request.entryId] ?? requestedLog(request);
      return {
        runStates: { ...state.runStates, [request.entryId]: result },
        logSessions: {
          ...state.logSessions,
          [request.entryId]: {
            ...log,
            status: runLogStatus(result.status),
            // The events brought the output; without them the answer's tail stands in.
            output: log.output !== "" ? log.output : result.output,
            stderr: log.output !== "" ? log.stderr : undefined,
            error: result.error,
            exitCode: result.exitCode,
            startedAt: result.startedAt || log.startedAt,
            endedAt: result.endedAt,
            durationMs: result.durationMs,
          },
        },
      };
    }
    case "callFailed": {
      const { request, error, at } = action;
      const failure: ExecutionResult = {
        entryId: request.entryId,
        status: "failed",
        message: FAILED_CALL_MESSAGE,
        output: "",
        error,
        exitCode: -1,
        startedAt: request.at,
        endedAt: at,
        durationMs: 0,
      };
      // Output that events brought meanwhile is dropped with the run.
      return {
        runStates: { ...state.runStates, [request.entryId]: failure },
        logSessions: {
          ...state.logSessions,
          [request.entryId]: { ...requestedLog(request), status: "failed", error, endedAt: at },
        },
      };
    }
    case "logCleared": {
      const log = shownRunLog(state);
      if (!log) return null;
      return { logSessions: { ...state.logSessions, [log.entryId]: { ...log, output: "", error: "" } } };
    }
    case "logSelected":
      return { activeLogEntryID: action.entryId, logPanelCollapsed: false, pastRun: null };
    case "panelToggled":
      return { logPanelCollapsed: !state.logPanelCollapsed };
    case "pastRunShown":
      return { pastRun: action.record, activeLogEntryID: action.record.entryId, logPanelCollapsed: false };
    case "pastRunClosed":
      return { pastRun: null };
    case "historyCleared": {
      const gone = state.pastRun && (action.entryId === 0 || state.pastRun.entryId === action.entryId);
      return gone ? { pastRun: null } : null;
    }
  }
}

const requestedLog = (request: RunRequest) => pendingRunLog(request.entryId, request.entryName, request.at);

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
    stderrRanges: Array.isArray(raw.stderrRanges) ? (raw.stderrRanges as number[]) : [],
  };
}

type EventFields = Pick<RunsState, "runStates" | "logSessions" | "activeLogEntryID" | "logPanelCollapsed">;

/**
 * Applies execution events, in order, to the run logs. Consecutive output of
 * one entry is joined before it is appended, which gives the same text as
 * appending chunk by chunk but cuts only once. The run states of this page's
 * own runs are the answers' alone; a run that starts while the page has asked
 * for none of its entry was started elsewhere: its events set its run state
 * (running, then its end), and it does not take the log panel.
 */
function applyExecutionEvents(state: RunsState, events: readonly unknown[], at: string): Partial<EventFields> | null {
  let logs: Record<number, RunLog> | null = null;
  let runStates: Record<number, RunState> | null = null;
  let activeLogEntryID = state.activeLogEntryID;
  let logPanelCollapsed = state.logPanelCollapsed;
  const unappended = new Map<number, string[]>();
  const unappendedStderr = new Map<number, HeldStderr>();

  const current = (id: number): RunLog | undefined => (logs ?? state.logSessions)[id];
  const runState = (id: number): RunState | undefined => (runStates ?? state.runStates)[id];
  const setRunState = (id: number, value: RunState) => {
    runStates ??= { ...state.runStates };
    runStates[id] = value;
  };
  const write = (log: RunLog) => {
    logs ??= { ...state.logSessions };
    logs[log.entryId] = log;
  };
  const appendHeld = (id: number) => {
    const chunks = unappended.get(id);
    const held = unappendedStderr.get(id);
    const log = current(id);
    unappended.delete(id);
    unappendedStderr.delete(id);
    const joined = chunks?.join("") ?? "";
    // Appending nothing never changes an output, cut or not.
    if (joined !== "" && log) {
      const blocks = appendLogBlocks(runLogBlocks(log), joined);
      const kept = blocks.length - (blocks.cut ? LOG_TRUNCATION_MARKER.length : 0);
      const { stderr: _, ...rest } = log;
      const stderr = appendStderrMarks(log.stderr, joined.length, held?.ranges ?? [], kept);
      const next: RunLog = { ...rest, output: logBlocksText(blocks), ...(stderr ? { stderr } : {}) };
      blocksOfLogs.set(next, blocks);
      write(next);
    }
  };

  for (const value of events) {
    const event = readEvent(value);
    if (!event) continue;
    const id = event.entryId;
    const existing = current(id);
    const base = existing ?? pendingRunLog(id, event.entryName || fallbackEntryName(id), at);
    switch (event.kind) {
      case "started": {
        unappended.delete(id);
        unappendedStderr.delete(id);
        const startedAt = event.timestamp || base.startedAt;
        write(pendingRunLog(id, event.entryName || base.entryName, startedAt));
        const asked = runState(id);
        if (asked?.status === "running" && !isElsewhere(asked)) {
          activeLogEntryID = id;
          logPanelCollapsed = false;
          // The card counts from the same start as the log.
          if ("startedAt" in asked && asked.startedAt !== startedAt) setRunState(id, { ...asked, startedAt });
        } else {
          setRunState(id, { entryId: id, status: "running", message: PENDING_RUN_MESSAGE, startedAt, elsewhere: true });
        }
        break;
      }
      case "output": {
        if (!existing || (event.entryName && event.entryName !== base.entryName)) {
          write({ ...base, entryName: event.entryName || base.entryName });
        }
        const chunks = unappended.get(id);
        const ranges = eventStderrRanges(event.stream, event.stderrRanges, event.text.length);
        let held = unappendedStderr.get(id);
        if (!held && ranges.length > 0) {
          // Counted from the first text held, standard output before this one included.
          held = new HeldStderr();
          held.add(chunks?.reduce((length, chunk) => length + chunk.length, 0) ?? 0, []);
          unappendedStderr.set(id, held);
        }
        held?.add(event.text.length, ranges);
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
        if (isElsewhere(runState(id))) {
          const log = current(id)!;
          setRunState(id, {
            entryId: id,
            status: event.status,
            message: "",
            output: "",
            error: event.error,
            exitCode: event.exitCode,
            startedAt: log.startedAt,
            endedAt: event.timestamp,
            durationMs: event.durationMs,
          });
        }
        break;
      default:
        break;
    }
  }
  for (const id of [...unappended.keys()]) appendHeld(id);

  const changes: Partial<EventFields> = {};
  if (logs) changes.logSessions = logs;
  if (runStates) changes.runStates = runStates;
  if (activeLogEntryID !== state.activeLogEntryID) changes.activeLogEntryID = activeLogEntryID;
  if (logPanelCollapsed !== state.logPanelCollapsed) changes.logPanelCollapsed = logPanelCollapsed;
  return Object.keys(changes).length > 0 ? changes : null;
}

/**
 * The blocks (logBlocks) of the run logs that events appended output to, by
 * the log itself: a log made from another one (spread, output replaced) has
 * none here, so its blocks are worked out from its own output and can never
 * be those of an older text.
 */
const blocksOfLogs = new WeakMap<RunLog, LogBlocks>();

/**
 * A run log's output as blocks of whole lines: those kept while its run
 * printed, else worked out from the output once.
 */
export function runLogBlocks(log: RunLog): LogBlocks {
  let blocks = blocksOfLogs.get(log);
  if (!blocks) {
    blocks = logBlocksOf(log.output);
    blocksOfLogs.set(log, blocks);
  }
  return blocks;
}

// Selectors. Each returns a value kept in the state, or one derived from it
// only when the part it reads has changed, so that a view using one with the
// store re-renders only when its answer changes.

/**
 * All run logs in the log panel's order: later startedAt first (compared as
 * text by the locale's rules), equal texts by ascending entry id.
 */
export function sortedRunLogs(logSessions: Readonly<Record<number, RunLog>>): RunLog[] {
  return Object.values(logSessions).sort(
    (a, b) => (b.startedAt ?? "").localeCompare(a.startedAt ?? "") || a.entryId - b.entryId,
  );
}

let sortedFor: Readonly<Record<number, RunLog>> | null = null;
let sorted: RunLog[] = [];

/** sortedRunLogs of the state's run logs, worked out again only when they changed. */
export function selectRunLogs(state: Pick<RunsState, "logSessions">): RunLog[] {
  if (state.logSessions !== sortedFor) {
    sortedFor = state.logSessions;
    sorted = sortedRunLogs(state.logSessions);
  }
  return sorted;
}

/**
 * The run log the log panel shows: the active entry's, else the newest by the
 * panel's order; undefined when there is none.
 */
export function shownRunLog(state: Pick<RunsState, "logSessions" | "activeLogEntryID">): RunLog | undefined {
  if (state.activeLogEntryID !== null) {
    const active = state.logSessions[state.activeLogEntryID];
    if (active) return active;
  }
  return selectRunLogs(state)[0];
}

/**
 * What the log panel's header shows of a run log: everything but its text,
 * and whether it has any. Compared field by field (useShallow), it stays
 * the same while only the output of a printing run grows, so the header is
 * not drawn again for each batch of output.
 */
export interface RunLogHead {
  entryId: number;
  entryName: string;
  status: RunStatus;
  startedAt: string;
  exitCode: number;
  durationMs: number;
  /** No output and no error. */
  empty: boolean;
}

/** The head of shownRunLog; a new object on each call, meant for useShallow. */
export function shownRunLogHead(state: Pick<RunsState, "logSessions" | "activeLogEntryID">): RunLogHead | undefined {
  const log = shownRunLog(state);
  if (!log) return undefined;
  const { entryId, entryName, status, startedAt, exitCode, durationMs } = log;
  const empty = log.output.length === 0 && log.error.length === 0;
  return { entryId, entryName, status, startedAt, exitCode, durationMs, empty };
}

let choicesKey = "";
let choices: { entryId: number; entryName: string }[] = [];

/** The run logs' entries in the panel's order, the same array while they and their names stay. */
export function selectRunLogChoices(state: Pick<RunsState, "logSessions">): { entryId: number; entryName: string }[] {
  const logs = selectRunLogs(state);
  const key = logs.map((log) => `${log.entryId}\n${log.entryName}`).join("\n");
  if (key !== choicesKey || logs.length !== choices.length) {
    choicesKey = key;
    choices = logs.map(({ entryId, entryName }) => ({ entryId, entryName }));
  }
  return choices;
}

/** Every entry's run state, for a list of cards. */
export const selectRunStates = (state: RunsState) => state.runStates;

/** Whether a run state is that of a run started elsewhere, still running. */
function isElsewhere(state: RunState | undefined): boolean {
  return state !== undefined && "elsewhere" in state && state.elsewhere === true;
}

/** Whether the entry's run was started elsewhere (the command line, a timer) and still runs. */
export const isRunningElsewhere = (state: RunsState, entryId: number) => isElsewhere(state.runStates[entryId]);

/** Whether an entry's run, asked for from this page, has not been answered yet, or one started elsewhere still runs. */
export const isRunPending = (state: RunsState, entryId: number) => state.runStates[entryId]?.status === "running";

/** Whether the page holds a run log of the entry. */
export const hasRunLog = (state: RunsState, entryId: number) => state.logSessions[entryId] !== undefined;
