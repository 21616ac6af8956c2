// Typed bindings for the operations of LauncherService.

import { call } from "./runtime";
import type { AppState, Entry, EntryInput, ExecutionResult, Group, GroupInput, RunRecord } from "./types";

export const LauncherService = {
  GetState: () => call<AppState>("GetState"),
  CreateGroup: (input: GroupInput) => call<Group>("CreateGroup", input),
  UpdateGroup: (id: number, input: GroupInput) => call<Group>("UpdateGroup", id, input),
  DeleteGroup: (id: number) => call<void>("DeleteGroup", id),
  ReorderGroups: (ids: number[]) => call<void>("ReorderGroups", ids),
  CreateEntry: (input: EntryInput) => call<Entry>("CreateEntry", input),
  UpdateEntry: (id: number, input: EntryInput) => call<Entry>("UpdateEntry", id, input),
  DeleteEntry: (id: number) => call<void>("DeleteEntry", id),
  MoveEntry: (id: number, groupId: number) => call<Entry>("MoveEntry", id, groupId),
  ReorderEntries: (groupId: number, ids: number[]) => call<void>("ReorderEntries", groupId, ids),
  /** Answers when a background run has ended; at once for a Terminal run or a refusal. */
  ExecuteEntry: (id: number) => call<ExecutionResult>("ExecuteEntry", id),
  StopEntry: (id: number) => call<void>("StopEntry", id),
  RevealEntry: (id: number) => call<void>("RevealEntry", id),
  /** The chosen file path; empty text when the dialog was cancelled. */
  SelectScript: () => call<string>("SelectScript"),
  /** The chosen folder path; empty text when the dialog was cancelled. */
  SelectDirectory: () => call<string>("SelectDirectory"),
  /** A "custom:data:image/…" icon string; empty text when the dialog was cancelled. */
  SelectIconImage: () => call<string>("SelectIconImage"),
  /** An entry's recent runs, newest first; limit 1 to 100, 0 or less means 20. */
  GetRunHistory: (entryId: number, limit: number) => call<RunRecord[]>("GetRunHistory", entryId, limit),
  /** Removes an entry's run history; 0 removes every entry's. */
  ClearRunHistory: (entryId: number) => call<void>("ClearRunHistory", entryId),
} as const;

export type LauncherServiceMethod = keyof typeof LauncherService;
