// Typed bindings for the operations of LauncherService.

import { call, insideDesktopShell } from "./runtime";
import type {
  AppState,
  Entry,
  EntryInput,
  ExecutionResult,
  Group,
  GroupInput,
  ImportReport,
  LastRun,
  LiveRun,
  ParameterValues,
  RunRecord,
} from "./types";

// The answer of a GetState asked for as the page's script starts, before the
// view is built; the view's first GetState takes it instead of asking again.
let earlyState: Promise<AppState> | null = null;

/**
 * Asks for the state now, so that the service answers while the page's view
 * is being built; the next GetState resolves with this answer. Nothing
 * outside the desktop shell.
 */
export function requestStateEarly(): void {
  if (earlyState || !insideDesktopShell()) return;
  earlyState = call<AppState>("GetState");
  // A failure belongs to the GetState that takes the answer; not reported here.
  earlyState.catch(() => undefined);
}

function getState(): Promise<AppState> {
  const early = earlyState;
  earlyState = null;
  return early ?? call<AppState>("GetState");
}

export const LauncherService = {
  GetState: getState,
  CreateGroup: (input: GroupInput) => call<Group>("CreateGroup", input),
  UpdateGroup: (id: number, input: GroupInput) => call<Group>("UpdateGroup", id, input),
  DeleteGroup: (id: number) => call<void>("DeleteGroup", id),
  ReorderGroups: (ids: number[]) => call<void>("ReorderGroups", ids),
  CreateEntry: (input: EntryInput) => call<Entry>("CreateEntry", input),
  UpdateEntry: (id: number, input: EntryInput) => call<Entry>("UpdateEntry", id, input),
  DeleteEntry: (id: number) => call<void>("DeleteEntry", id),
  MoveEntry: (id: number, groupId: number) => call<Entry>("MoveEntry", id, groupId),
  /** A copy of the entry right after it, named "<name> 副本", without the values of its secret variables. */
  DuplicateEntry: (id: number) => call<Entry>("DuplicateEntry", id),
  ReorderEntries: (groupId: number, ids: number[]) => call<void>("ReorderEntries", groupId, ids),
  /**
   * Answers when a background run has ended; at once for a Terminal run or a
   * refusal. `values` gives the entry's parameters by name; without it the
   * service takes their defaults.
   */
  ExecuteEntry: (id: number, values?: ParameterValues) =>
    values === undefined ? call<ExecutionResult>("ExecuteEntry", id) : call<ExecutionResult>("ExecuteEntry", id, values),
  StopEntry: (id: number) => call<void>("StopEntry", id),
  /** The background runs going on, with the end of their output so far (after a reload too). */
  GetLiveRuns: () => call<LiveRun[]>("GetLiveRuns"),
  RevealEntry: (id: number) => call<void>("RevealEntry", id),
  /**
   * The chosen file path; empty text when the dialog was cancelled. The
   * dialog opens in the folder of `currentPath` when one is given.
   */
  SelectScript: (currentPath?: string) =>
    currentPath === undefined ? call<string>("SelectScript") : call<string>("SelectScript", currentPath),
  /** The chosen folder path; empty text when the dialog was cancelled. Opens as SelectScript does. */
  SelectDirectory: (currentPath?: string) =>
    currentPath === undefined ? call<string>("SelectDirectory") : call<string>("SelectDirectory", currentPath),
  /** A "custom:data:image/…" icon string; empty text when the dialog was cancelled. */
  SelectIconImage: () => call<string>("SelectIconImage"),
  /** An entry's recent runs, newest first; limit 1 to 100, 0 or less means 20. */
  GetRunHistory: (entryId: number, limit: number) => call<RunRecord[]>("GetRunHistory", entryId, limit),
  /** Removes an entry's run history; 0 removes every entry's. */
  ClearRunHistory: (entryId: number) => call<void>("ClearRunHistory", entryId),
  /** Each entry's last run from the history (entries that never ran have none). */
  GetLastRuns: () => call<LastRun[]>("GetLastRuns"),
  /**
   * The answer to "app:confirm-quit": closes the window and quits; the
   * service stops and records the runs first. No answer may come back.
   */
  QuitApplication: () => call<void>("QuitApplication"),
  /** The save dialog, then the catalogue written there: the path; empty text when cancelled. */
  ExportCatalogue: () => call<string>("ExportCatalogue"),
  /** The open dialog, then the file's groups and entries added; `file` empty when cancelled. */
  ImportCatalogue: () => call<ImportReport>("ImportCatalogue"),
  /**
   * Whether a run could find what an entry's path names (a file, or a program
   * on the login shell's PATH); nothing is run.
   */
  CheckCommand: (path: string, workingDirectory: string) => call<boolean>("CheckCommand", path, workingDirectory),
} as const;

export type LauncherServiceMethod = keyof typeof LauncherService;
