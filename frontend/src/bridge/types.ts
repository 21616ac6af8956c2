// Records exchanged with LauncherService. Keys and shapes follow the service's
// JSON encoding: every key is always present and lists are never null (the page
// still tolerates a missing list in a snapshot).
//
// Each record is written once, as an object holding a value of each field's
// type; the record's type is derived from it, and RECORD_KEYS lists its keys
// for the contract test, which compares them with the service's. Adding a
// field is one line here.

/** What went wrong in a failed call, as the service names it beside its text. */
export const ERROR_KINDS = ["notFound", "invalid", "alreadyRunning", "storage", "system"] as const;
export type ErrorKind = (typeof ERROR_KINDS)[number];

const integer = 0 as number;
const text = "" as string;
const flag = false as boolean;

// What the user gives a group or an entry; the stored record adds what the
// service keeps (id, order, counts, times).
const GROUP_INPUT = {
  name: text,
  icon: text,
};
export type GroupInput = typeof GROUP_INPUT;

/** How a parameter is asked for when its entry runs. */
export const PARAMETER_KINDS = ["text", "secret", "choice", "file", "directory"] as const;
export type ParameterKind = (typeof PARAMETER_KINDS)[number];

// A value asked for when an entry runs. `choices` only for "choice" ([] for
// the others); a secret's default is always "".
const PARAMETER = {
  name: text,
  label: text,
  /** One of PARAMETER_KINDS; the service refuses anything else. */
  kind: "text" as ParameterKind,
  defaultValue: text,
  choices: [] as string[],
  required: flag,
};
export type Parameter = typeof PARAMETER;

// A variable set in the environment of an entry's runs. A secret's value
// never comes from the service (`value` is ""); `valueSet` tells whether the
// keyring holds one. Sent back, a secret's "" with valueSet true keeps the
// stored value, "" with valueSet false removes it, any other text replaces it.
const ENVIRONMENT_VARIABLE = {
  name: text,
  value: text,
  secret: flag,
  valueSet: flag,
};
export type EnvironmentVariable = typeof ENVIRONMENT_VARIABLE;

/** The values a run is given, by parameter name (ExecuteEntry's second argument, a run record's `parameters`). */
export type ParameterValues = Record<string, string>;

const ENTRY_INPUT = {
  groupId: integer,
  name: text,
  icon: text,
  scriptPath: text,
  workingDirectory: text,
  arguments: text,
  showTerminal: flag,
  parameters: [] as Parameter[],
  environment: [] as EnvironmentVariable[],
  /** A systemd calendar expression ("daily", "Mon..Fri 09:00"); "" for none. */
  schedule: text,
};
export type EntryInput = typeof ENTRY_INPUT;

const GROUP = {
  id: integer,
  ...GROUP_INPUT,
  sortOrder: integer,
  createdAt: text,
  updatedAt: text,
};
export type Group = typeof GROUP;

const ENTRY = {
  id: integer,
  ...ENTRY_INPUT,
  /** Local time of the schedule's next run ("2026-12-17T09:00:00"); "" for none. Output only. */
  nextRun: text,
  sortOrder: integer,
  clickCount: integer,
  lastClickedAt: text,
  createdAt: text,
  updatedAt: text,
};
export type Entry = typeof ENTRY;

const SETTING = {
  key: text,
  value: text,
};
export type Setting = typeof SETTING;

const APP_STATE = {
  groups: null as Group[] | null,
  entries: null as Entry[] | null,
  settings: null as Setting[] | null,
};
export type AppState = typeof APP_STATE;

/** Final status of a run as the service reports it. */
export type ResultStatus = "success" | "failed" | "stopped";

/**
 * Status of a run log or run state on the page. "opened": a run handed to a
 * terminal window, whose end the page does not learn (the service reports
 * the launch as a success).
 */
export type RunStatus = "running" | ResultStatus | "opened";

const EXECUTION_RESULT = {
  entryId: integer,
  /** "success", "failed" or "stopped"; anything else is read as a failure. */
  status: text,
  message: text,
  output: text,
  error: text,
  exitCode: integer,
  startedAt: text,
  endedAt: text,
  durationMs: integer,
};
export type ExecutionResult = typeof EXECUTION_RESULT;

const RUN_RECORD = {
  id: integer,
  entryId: integer,
  /** The entry's name when it ran. */
  entryName: text,
  /** "success", "failed", "stopped" or "skipped" (a scheduled run that found the entry running). */
  status: text,
  exitCode: integer,
  error: text,
  /** The run's retained output tail, as in its result. */
  output: text,
  startedAt: text,
  endedAt: text,
  durationMs: integer,
  /** The values it ran with, by parameter name (secrets masked); {} without parameters. */
  parameters: {} as ParameterValues,
  /** Who started it: "window", "command" (talvane run) or "schedule" (a timer). */
  origin: text,
};
/** One finished run kept in the service's run history (newest first when listed). */
export type RunRecord = typeof RUN_RECORD;

const LAST_RUN = {
  entryId: integer,
  /** "success", "failed" or "stopped" (a skipped run is never an entry's last). */
  status: text,
  startedAt: text,
  endedAt: text,
  durationMs: integer,
  exitCode: integer,
};
/** An entry's newest run in the history, a few of its fields (GetLastRuns: one per entry that ran). */
export type LastRun = typeof LAST_RUN;

export type ExecutionEventKind = "started" | "output" | "finished";

const EXECUTION_EVENT = {
  entryId: integer,
  entryName: text,
  /** "started", "output" or "finished"; other kinds are ignored. */
  kind: text,
  /** "stdout", "stderr" or "system": where the text came from (stderr is tinted in the log). */
  stream: text,
  text: text,
  status: text,
  error: text,
  exitCode: integer,
  timestamp: text,
  durationMs: integer,
  /**
   * A run's output from its streams: where `text` ends in the run's whole
   * output, in UTF-16 code units (LIVE_RUN's `outputEnd` counts the same); 0
   * for every other event.
   */
  outputEnd: integer,
  /**
   * On an output event whose text the shell merged from both streams: the
   * parts that came on stderr, as UTF-16 offsets [start, end) in one flat
   * list (start, end, start, end…). Empty otherwise: `stream` then names the
   * whole text's stream.
   */
  stderrRanges: [] as number[],
};
export type ExecutionEvent = typeof EXECUTION_EVENT;

/**
 * The service's own lines in a run's output events (stream "system", the
 * contract's systemLines), which the page shows as the run's state: a stop on
 * its way, a run handed to a terminal window.
 */
export const STOP_NOTICE_TEXT = "正在终止进程…\n";
export const TERMINAL_NOTICE_TEXT = "已在系统终端中启动，后续输出请在终端窗口中查看。\n";

const LIVE_RUN = {
  entryId: integer,
  entryName: text,
  /** As its started event had it. */
  startedAt: text,
  /** The end of its output so far: at least the page's log limit and one unit more, when there is that much. */
  output: text,
  /** Where `output` ends in the run's whole output (ExecutionEvent's outputEnd). */
  outputEnd: integer,
  /** Asked to stop, not ended yet. */
  stopping: flag,
  /** Run by another process (the command line, a timer): its output stays there. */
  elsewhere: flag,
};
/** A background run going on in the service, as a page that comes (back) meanwhile takes it up. */
export type LiveRun = typeof LIVE_RUN;

// What an import of a catalogue file added (ImportCatalogue's answer).
const IMPORTED_GROUP_REPORT = {
  name: text,
  /** A new group; else the group of that name that was there received the entries. */
  created: flag,
  /** How many entries it received. */
  entries: integer,
};
export type ImportedGroupReport = typeof IMPORTED_GROUP_REPORT;

// An imported entry's item that needs the user.
const IMPORT_NOTE = {
  entryId: integer,
  group: text,
  entry: text,
  /** The secret variable's name, or the schedule left out. */
  detail: text,
};
export type ImportNote = typeof IMPORT_NOTE;

const IMPORT_REPORT = {
  /** The file imported; "" when the file choice was cancelled (nothing imported). */
  file: text,
  /** The groups created or given entries, in the file's order. */
  groups: [] as ImportedGroupReport[],
  /** Secret variables whose value is to be set in the entry's editor. */
  secrets: [] as ImportNote[],
  /** Schedules the entries came without (timers could not be used). */
  schedules: [] as ImportNote[],
  /** Why the schedules were left out; "" when none was. */
  schedulesReason: text,
};
export type ImportReport = typeof IMPORT_REPORT;

const RECORDS = {
  Group: GROUP,
  Entry: ENTRY,
  Setting: SETTING,
  Parameter: PARAMETER,
  EnvironmentVariable: ENVIRONMENT_VARIABLE,
  AppState: APP_STATE,
  GroupInput: GROUP_INPUT,
  EntryInput: ENTRY_INPUT,
  ExecutionResult: EXECUTION_RESULT,
  RunRecord: RUN_RECORD,
  LastRun: LAST_RUN,
  ExecutionEvent: EXECUTION_EVENT,
  LiveRun: LIVE_RUN,
  ImportReport: IMPORT_REPORT,
  ImportedGroupReport: IMPORTED_GROUP_REPORT,
  ImportNote: IMPORT_NOTE,
};

export type RecordName = keyof typeof RECORDS;

/** A record with every field at its type's empty value (0, "", false, null, a new [] or {}). */
export const blankRecord = <N extends RecordName>(name: N): (typeof RECORDS)[N] =>
  Object.fromEntries(
    Object.entries(RECORDS[name]).map(([key, value]) => [
      key,
      Array.isArray(value) ? [] : value !== null && typeof value === "object" ? {} : value,
    ]),
  ) as (typeof RECORDS)[N];

/** The keys of each record, in the order they are declared above. */
export const RECORD_KEYS = Object.fromEntries(
  Object.entries(RECORDS).map(([name, fields]) => [name, Object.freeze(Object.keys(fields))]),
) as Readonly<Record<RecordName, readonly string[]>>;

/** Names of the events the service emits. */
export const EXECUTION_LOG_EVENT = "execution:log";
export const EXECUTION_OPEN_LOG_EVENT = "execution:open-log";
/** The window was asked to open the quick-run palette (`talvane --palette`). */
export const OPEN_PALETTE_EVENT = "app:open-palette";
/**
 * The window was asked to show an entry's last run (`talvane --show-log <id>`:
 * a click on the notification of a scheduled run that failed while no window ran).
 */
export const SHOW_LAST_RUN_EVENT = "app:show-last-run";
/**
 * The window is to close while runs go: the names of the entries whose runs
 * quitting stops. The window stays until the page answers QuitApplication.
 */
export const CONFIRM_QUIT_EVENT = "app:confirm-quit";

/** Payload of each event, by name. */
export interface ServiceEvents {
  [EXECUTION_LOG_EVENT]: ExecutionEvent;
  [EXECUTION_OPEN_LOG_EVENT]: number;
  [OPEN_PALETTE_EVENT]: null;
  [SHOW_LAST_RUN_EVENT]: number;
  [CONFIRM_QUIT_EVENT]: string[];
}
