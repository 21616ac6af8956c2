// Records exchanged with LauncherService. Keys and shapes follow the service's
// JSON encoding: every key is always present and lists are never null (the page
// still tolerates a missing list in a snapshot).

export interface Group {
  id: number;
  name: string;
  icon: string;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
}

export interface Entry {
  id: number;
  groupId: number;
  name: string;
  icon: string;
  scriptPath: string;
  workingDirectory: string;
  arguments: string;
  showTerminal: boolean;
  sortOrder: number;
  clickCount: number;
  lastClickedAt: string;
  createdAt: string;
  updatedAt: string;
}

export interface Setting {
  key: string;
  value: string;
}

export interface AppState {
  groups: Group[] | null;
  entries: Entry[] | null;
  settings: Setting[] | null;
}

export interface GroupInput {
  name: string;
  icon: string;
}

export interface EntryInput {
  groupId: number;
  name: string;
  icon: string;
  scriptPath: string;
  workingDirectory: string;
  arguments: string;
  showTerminal: boolean;
}

/** Final status of a run as the service reports it. */
export type ResultStatus = "success" | "failed" | "stopped";

/** Status of a run log or run state on the page. */
export type RunStatus = "running" | ResultStatus;

export interface ExecutionResult {
  entryId: number;
  /** "success", "failed" or "stopped"; anything else is read as a failure. */
  status: string;
  message: string;
  output: string;
  error: string;
  exitCode: number;
  startedAt: string;
  endedAt: string;
  durationMs: number;
}

/** One finished run kept in the service's run history (newest first when listed). */
export interface RunRecord {
  id: number;
  entryId: number;
  /** The entry's name when it ran. */
  entryName: string;
  /** "success", "failed" or "stopped". */
  status: string;
  exitCode: number;
  error: string;
  /** The run's retained output tail, as in its result. */
  output: string;
  startedAt: string;
  endedAt: string;
  durationMs: number;
}

export type ExecutionEventKind = "started" | "output" | "finished";

export interface ExecutionEvent {
  entryId: number;
  entryName: string;
  /** "started", "output" or "finished"; other kinds are ignored. */
  kind: string;
  /** "stdout", "stderr" or "system"; the page does not read it. */
  stream: string;
  text: string;
  status: string;
  error: string;
  exitCode: number;
  timestamp: string;
  durationMs: number;
}

/** Names of the events the service emits. */
export const EXECUTION_LOG_EVENT = "execution:log";
export const EXECUTION_OPEN_LOG_EVENT = "execution:open-log";

/** Payload of each event, by name. */
export interface ServiceEvents {
  [EXECUTION_LOG_EVENT]: ExecutionEvent;
  [EXECUTION_OPEN_LOG_EVENT]: number;
}
