// Runs on the page: each entry's latest run state (what its card shows) and
// run log (what the log panel shows), with the log panel's choice of what it
// shows. One reducer writes all of it, fed by the execution event stream and
// by ExecuteEntry's answer; the views read it through the selectors below.
import {
  STOP_NOTICE_TEXT,
  TERMINAL_NOTICE_TEXT,
  type ExecutionEvent,
  type ExecutionResult,
  type LiveRun,
  type RunRecord,
  type RunStatus,
} from "../bridge/types";
import { appendLogBlocks, logBlocksOf, logBlocksText, type LogBlocks } from "./logBlocks";
import { appendStderrMarks, eventStderrRanges, HeldStderr, type StderrMarks } from "./logStreams";
import { appendLogText, LOG_TRUNCATION_MARKER } from "./logText";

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
  /**
   * Where its output ends in the run's whole output (the output events'
   * outputEnd), once events or the live runs told; an event that ends no
   * later brings nothing new.
   */
  outputEnd?: number;
  /** A stop is on its way (the service's stop notice); gone when the run ends. */
  stopping?: true;
  /** Handed to a terminal window (the service's terminal notice). */
  terminal?: true;
  /** The user cleared its text. */
  cleared?: true;
  /**
   * Made up by an event of a run whose start the page did not see (after a
   * reload): its startedAt is the page's clock, not the run's.
   */
  startGuessed?: true;
  /** Where output came on standard error; none when none of the output kept did. */
  stderr?: StderrMarks;
}

/**
 * A run that was asked for and has not been answered yet, or a run this page
 * did not ask for, which only its events tell about (`elsewhere`): another
 * process (the command line, a timer, another window) started it, or it went
 * on while the page loaded again.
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
   * answer; and runs started elsewhere, from their started and finished
   * events, or from the runs going on when the page loaded (GetLiveRuns).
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
  | { type: "historyCleared"; entryId: number }
  /** A stop the service gave up on: the run goes on, and can be stopped again. */
  | { type: "stopFailed"; entryId: number }
  /**
   * The runs going on in the service (GetLiveRuns), answered after the events
   * emitted before it: a page that came (back) while they went takes them up.
   */
  | { type: "liveRuns"; runs: readonly unknown[] };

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
 * The status of a run's end on the page: a terminal run's "success" only says
 * that its window opened ("opened"); the program in it goes on unwatched.
 */
function endStatus(log: RunLog | undefined, status: unknown): RunStatus {
  const ended = runLogStatus(status);
  return ended === "success" && log?.terminal ? "opened" : ended;
}

/** The log as its run ended: nothing is on its way any more. */
function ended(log: RunLog, fields: Partial<RunLog>): RunLog {
  const { stopping: _stopping, ...rest } = log;
  return { ...rest, ...fields };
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
      const status = endStatus(log, result.status);
      return {
        // A terminal run's state says what is known: its window opened.
        runStates: { ...state.runStates, [request.entryId]: status === "opened" ? { ...result, status } : result },
        logSessions: {
          ...state.logSessions,
          [request.entryId]: ended(log, {
            status,
            // The events brought the output; without them the answer's tail
            // stands in (not for a text the user cleared).
            output: log.output !== "" || log.cleared ? log.output : result.output,
            stderr: log.output !== "" ? log.stderr : undefined,
            error: result.error,
            exitCode: result.exitCode,
            startedAt: result.startedAt || log.startedAt,
            endedAt: result.endedAt,
            durationMs: result.durationMs,
          }),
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
      return { logSessions: { ...state.logSessions, [log.entryId]: { ...log, output: "", error: "", cleared: true } } };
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
    case "liveRuns":
      return takeUpLiveRuns(state, action.runs);
    case "stopFailed": {
      const log = state.logSessions[action.entryId];
      if (!log?.stopping) return null;
      const { stopping: _stopping, ...rest } = log;
      return { logSessions: { ...state.logSessions, [action.entryId]: rest } };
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
    outputEnd: integer(raw.outputEnd, 0),
    stderrRanges: Array.isArray(raw.stderrRanges) ? (raw.stderrRanges as number[]) : [],
  };
}

/** Reads a live run; null for anything that is not one. */
function readLiveRun(value: unknown): LiveRun | null {
  if (typeof value !== "object" || value === null) return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.entryId !== "number" || !Number.isFinite(raw.entryId)) return null;
  return {
    entryId: raw.entryId,
    entryName: text(raw.entryName),
    startedAt: text(raw.startedAt),
    output: text(raw.output),
    outputEnd: integer(raw.outputEnd, 0),
    stopping: raw.stopping === true,
    elsewhere: raw.elsewhere === true,
  };
}

/** Whether time a is later than time b (timestamps of the service or the page). */
function later(a: string, b: string): boolean {
  const [ta, tb] = [Date.parse(a), Date.parse(b)];
  return Number.isFinite(ta) && Number.isFinite(tb) && ta > tb;
}

/** A log's output without the cut's marker, and whether it had one. */
function bodyOf(output: string): { body: string; cut: boolean } {
  const cut = output.startsWith(LOG_TRUNCATION_MARKER);
  return { body: cut ? output.slice(LOG_TRUNCATION_MARKER.length) : output, cut };
}

/**
 * The output of a live run for a log that events fed meanwhile: the run's
 * output up to its outputEnd, then what the events brought after that point
 * (the log's last units up to its own outputEnd), cut as the page cuts.
 */
function liveOutput(run: LiveRun, log: RunLog | undefined): string {
  const taken = appendLogText("", run.output);
  const after = (log?.outputEnd ?? 0) - run.outputEnd;
  if (!log || after <= 0) return taken;
  const { body, cut } = bodyOf(log.output);
  // Cut, and all of it newer than the live run's output: nothing of that is left to show.
  if (after >= body.length && cut) return log.output;
  return appendLogText(taken, after >= body.length ? body : body.slice(body.length - after));
}

/**
 * Where standard error lies in the output liveOutput gave. The live runs tell
 * no streams: the marks the events gave keep their places in the run's
 * output (counted from the log's outputEnd), what only the live run's output
 * brought is unmarked.
 */
function liveStderr(run: LiveRun, log: RunLog, output: string): StderrMarks | undefined {
  if (!log.stderr || !log.outputEnd) return undefined;
  return appendStderrMarks(log.stderr, Math.max(run.outputEnd - log.outputEnd, 0), [], bodyOf(output).body.length);
}

/** Ranges of a text moved to the part of it from `from` on (the units before it dropped). */
function rangesAfter(ranges: readonly number[], from: number): number[] {
  if (from <= 0) return [...ranges];
  const moved: number[] = [];
  for (let i = 0; i < ranges.length; i += 2) {
    const [start, end] = [Math.max(ranges[i]! - from, 0), ranges[i + 1]! - from];
    if (end > start) moved.push(start, end);
  }
  return moved;
}

/**
 * Takes up the runs going on in the service (GetLiveRuns): each one's run log
 * from its output so far and events that came meanwhile, and its run state
 * as running (a run this page did not ask for, ended by its finished event).
 * A run log that is newer, or that ended meanwhile, stays as it is.
 */
function takeUpLiveRuns(state: RunsState, runs: readonly unknown[]): Partial<RunsState> | null {
  let logs: Record<number, RunLog> | null = null;
  let runStates: Record<number, RunState> | null = null;
  for (const value of runs) {
    const run = readLiveRun(value);
    if (!run) continue;
    const id = run.entryId;
    const log = state.logSessions[id];
    // The same run: by its start, or the log its events made up meanwhile.
    const same = log !== undefined && (log.startedAt === run.startedAt || log.startGuessed === true);
    if (same ? log.status !== "running" : log !== undefined && later(log.startedAt, run.startedAt)) continue;
    let next: RunLog;
    if (same) {
      const { startGuessed: _guessed, ...known } = log;
      const { stderr: _stderr, ...rest } = known;
      const output = log.cleared ? log.output : liveOutput(run, log);
      const stderr = log.cleared ? log.stderr : liveStderr(run, log, output);
      next = {
        ...rest,
        startedAt: run.startedAt,
        // A text the user cleared stays cleared.
        output,
        outputEnd: Math.max(run.outputEnd, log.outputEnd ?? 0),
        ...(stderr ? { stderr } : {}),
      };
    } else {
      next = {
        ...pendingRunLog(id, run.entryName || log?.entryName || fallbackEntryName(id), run.startedAt),
        output: liveOutput(run, undefined),
        outputEnd: run.outputEnd,
      };
    }
    if (run.stopping) next.stopping = true;
    logs ??= { ...state.logSessions };
    logs[id] = next;
    if (state.runStates[id]?.status !== "running") {
      runStates ??= { ...state.runStates };
      runStates[id] = {
        entryId: id,
        status: "running",
        message: PENDING_RUN_MESSAGE,
        startedAt: run.startedAt,
        elsewhere: true,
      };
    }
  }
  const changes: Partial<RunsState> = {};
  if (logs) changes.logSessions = logs;
  if (runStates) changes.runStates = runStates;
  return logs || runStates ? changes : null;
}

/** The service's stop notice: a stop on its way, not output. */
const isStopNotice = (event: ExecutionEvent) =>
  event.kind === "output" && event.stream === "system" && event.text === STOP_NOTICE_TEXT;
/** The service's terminal notice: the run went to a terminal window. */
const isTerminalNotice = (event: ExecutionEvent) =>
  event.kind === "output" && event.stream === "system" && event.text === TERMINAL_NOTICE_TEXT;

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
  // Where the output held for an entry ends (its last event's outputEnd).
  const heldEnds = new Map<number, number>();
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
    const end = heldEnds.get(id);
    unappended.delete(id);
    heldEnds.delete(id);
    unappendedStderr.delete(id);
    const joined = chunks?.join("") ?? "";
    // Appending nothing never changes an output, cut or not.
    if (joined !== "" && log) {
      const blocks = appendLogBlocks(runLogBlocks(log), joined);
      const kept = blocks.length - (blocks.cut ? LOG_TRUNCATION_MARKER.length : 0);
      const { stderr: _, ...rest } = log;
      const stderr = appendStderrMarks(log.stderr, joined.length, held?.ranges ?? [], kept);
      const next: RunLog = { ...rest, output: logBlocksText(blocks), ...(stderr ? { stderr } : {}) };
      if (end !== undefined) next.outputEnd = end;
      blocksOfLogs.set(next, blocks);
      write(next);
    }
  };
  // The part of an output event's text that the log does not hold yet: the
  // live runs' output (takeUpLiveRuns) may have brought the rest.
  const unseen = (id: number, event: ExecutionEvent): string => {
    if (event.outputEnd <= 0) return event.text;
    const seen = heldEnds.get(id) ?? current(id)?.outputEnd ?? 0;
    heldEnds.set(id, Math.max(seen, event.outputEnd));
    const fresh = event.outputEnd - seen;
    if (seen <= 0 || fresh >= event.text.length) return event.text;
    return fresh > 0 ? event.text.slice(event.text.length - fresh) : "";
  };

  for (const value of events) {
    const event = readEvent(value);
    if (!event) continue;
    const id = event.entryId;
    const existing = current(id);
    const base: RunLog = existing ?? {
      ...pendingRunLog(id, event.entryName || fallbackEntryName(id), at),
      startGuessed: true,
    };
    switch (event.kind) {
      case "started": {
        unappended.delete(id);
        heldEnds.delete(id);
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
        if (isStopNotice(event)) {
          // A state of the run while it goes, not a line of its output.
          const log = current(id) ?? base;
          if (log.status === "running" && !log.stopping) write({ ...log, stopping: true });
          break;
        }
        const terminal = isTerminalNotice(event);
        if (!existing || (event.entryName && event.entryName !== base.entryName) || (terminal && !base.terminal)) {
          const next: RunLog = { ...(current(id) ?? base), entryName: event.entryName || base.entryName };
          if (terminal) next.terminal = true;
          write(next);
        }
        const text = unseen(id, event);
        if (text === "") break;
        const chunks = unappended.get(id);
        // The event's ranges, moved to the part of its text still unseen.
        const ranges = rangesAfter(
          eventStderrRanges(event.stream, event.stderrRanges, event.text.length),
          event.text.length - text.length,
        );
        let held = unappendedStderr.get(id);
        if (!held && ranges.length > 0) {
          // Counted from the first text held, standard output before this one included.
          held = new HeldStderr();
          held.add(chunks?.reduce((length, chunk) => length + chunk.length, 0) ?? 0, []);
          unappendedStderr.set(id, held);
        }
        held?.add(text.length, ranges);
        if (chunks) chunks.push(text);
        else unappended.set(id, [text]);
        break;
      }
      case "finished": {
        appendHeld(id);
        const log = current(id) ?? base;
        const status = endStatus(log, event.status);
        write(
          ended(log, {
            entryName: event.entryName || base.entryName,
            status,
            error: event.error,
            exitCode: event.exitCode,
            durationMs: event.durationMs,
            endedAt: event.timestamp,
          }),
        );
        if (isElsewhere(runState(id))) {
          const log = current(id)!;
          setRunState(id, {
            entryId: id,
            status,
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
      }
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
  /** A stop is on its way. */
  stopping: boolean;
}

/** The head of shownRunLog; a new object on each call, meant for useShallow. */
export function shownRunLogHead(state: Pick<RunsState, "logSessions" | "activeLogEntryID">): RunLogHead | undefined {
  const log = shownRunLog(state);
  if (!log) return undefined;
  const { entryId, entryName, status, startedAt, exitCode, durationMs } = log;
  return {
    entryId,
    entryName,
    status,
    startedAt,
    exitCode,
    durationMs,
    empty: log.output.length === 0 && log.error.length === 0,
    stopping: log.stopping === true,
  };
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
