// Records for page tests, complete and plain, with the fields a test cares
// about given as overrides (the others blank, see blankRecord).
import { blankRecord, type Entry, type ExecutionResult, type Group } from "../bridge/types";

export const group = (id: number, name = `g${id}`, fields: Partial<Group> = {}): Group => ({
  ...blankRecord("Group"),
  id,
  name,
  icon: "Folder",
  sortOrder: id,
  createdAt: "",
  updatedAt: "",
  ...fields,
});

export const entry = (id: number, groupId: number, fields: Partial<Entry> = {}): Entry => ({
  ...blankRecord("Entry"),
  id,
  groupId,
  name: `e${id}`,
  icon: "Terminal",
  scriptPath: `/s${id}.sh`,
  workingDirectory: "",
  arguments: "",
  showTerminal: false,
  sortOrder: id,
  clickCount: 0,
  lastClickedAt: "",
  createdAt: "",
  updatedAt: "",
  ...fields,
});

/** A successful run's answer. */
export const result = (entryId: number, fields: Partial<ExecutionResult> = {}): ExecutionResult => ({
  entryId,
  status: "success",
  message: "执行成功",
  output: "",
  error: "",
  exitCode: 0,
  startedAt: "2025-03-01T10:00:00.5Z",
  endedAt: "2025-03-01T10:00:02Z",
  durationMs: 1500,
  ...fields,
});
