// Values the main window derives from the store and its own view state. Pure
// functions, so that the rules are tested without drawing anything.

import type { Entry, Group } from "../../bridge/types";
import type { EntryView } from "../cards/cardWindow";

export type { EntryView };

export type SortMode = "default" | "frequency";

/** Local-storage key of the all-entries sort mode. */
export const SORT_STORAGE_KEY = "talvane-all-entry-sort";

/** Title shown while no group is selected. */
export const ALL_ENTRIES_TITLE = "全部入口";

/** Exactly "frequency" gives the frequency mode; anything else, a missing value included, the default. */
export function parseSortMode(stored: unknown): SortMode {
  return stored === "frequency" ? "frequency" : "default";
}

export function readSortMode(storage: Pick<Storage, "getItem"> | null = safeStorage()): SortMode {
  try {
    return parseSortMode(storage?.getItem(SORT_STORAGE_KEY));
  } catch {
    return "default";
  }
}

export function writeSortMode(mode: SortMode, storage: Pick<Storage, "setItem"> | null = safeStorage()): void {
  try {
    storage?.setItem(SORT_STORAGE_KEY, mode);
  } catch {
    // Storage switched off: the mode lasts for this session only.
  }
}

/** Local-storage key of the entry view, kept as the sort mode is. */
export const VIEW_STORAGE_KEY = "talvane-entry-view";

/** Exactly "list" gives the list; anything else, a missing value included, the cards. */
export function parseEntryView(stored: unknown): EntryView {
  return stored === "list" ? "list" : "cards";
}

export function readEntryView(storage: Pick<Storage, "getItem"> | null = safeStorage()): EntryView {
  try {
    return parseEntryView(storage?.getItem(VIEW_STORAGE_KEY));
  } catch {
    return "cards";
  }
}

export function writeEntryView(view: EntryView, storage: Pick<Storage, "setItem"> | null = safeStorage()): void {
  try {
    storage?.setItem(VIEW_STORAGE_KEY, view);
  } catch {
    // Storage switched off: the view lasts for this session only.
  }
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The search text as matched: surrounding white space removed, lowered by the locale's rules. */
export function searchQuery(searchText: string): string {
  return searchText.trim().toLocaleLowerCase();
}

/** What a query is matched against: name, path and arguments joined with single spaces. */
export function entryMatchText(entry: Pick<Entry, "name" | "scriptPath" | "arguments">): string {
  return [entry.name, entry.scriptPath, entry.arguments].join(" ").toLocaleLowerCase();
}

// Entries are replaced, never changed in place, when the catalogue changes:
// the match text of an entry object is worked out once.
const matchTexts = new WeakMap<object, string>();

function cachedMatchText(entry: Entry): string {
  let text = matchTexts.get(entry);
  if (text === undefined) {
    text = entryMatchText(entry);
    matchTexts.set(entry, text);
  }
  return text;
}

/**
 * The store's entries, in store order, of the selected group (all of them
 * when none is selected) whose match text contains the query.
 */
export function visibleEntries(entries: readonly Entry[], selectedGroupId: number | null, query: string): Entry[] {
  return entries.filter(
    (entry) =>
      (selectedGroupId === null || entry.groupId === selectedGroupId) &&
      (query === "" || cachedMatchText(entry).includes(query)),
  );
}

/**
 * Most clicked first; equal counts by later lastClickedAt (compared as text
 * by the locale's rules, a missing value counting as empty); then by id.
 */
export function frequencyOrder(entries: readonly Entry[]): Entry[] {
  return [...entries].sort((a, b) => {
    const later = b.lastClickedAt ?? "";
    const earlier = a.lastClickedAt ?? "";
    // Equal texts (never clicked, the usual case) skip the locale's comparison.
    return b.clickCount - a.clickCount || (later === earlier ? 0 : later.localeCompare(earlier)) || a.id - b.id;
  });
}

/** The selected group if it still exists, else null. */
export function effectiveSelection(groups: readonly Group[], selectedGroupId: number | null): Group | null {
  if (selectedGroupId === null) return null;
  return groups.find((group) => group.id === selectedGroupId) ?? null;
}

/** Number of entries per group id, over the whole store (never filtered). */
export function entryCounts(entries: readonly Entry[]): Map<number, number> {
  const counts = new Map<number, number>();
  for (const entry of entries) counts.set(entry.groupId, (counts.get(entry.groupId) ?? 0) + 1);
  return counts;
}

export interface GroupSection {
  group: Group;
  entries: Entry[];
}

/** One section per group, in store order, for every group with at least one visible entry. */
export function groupSections(groups: readonly Group[], visible: readonly Entry[]): GroupSection[] {
  const byGroup = new Map<number, Entry[]>();
  for (const entry of visible) {
    const list = byGroup.get(entry.groupId);
    if (list) list.push(entry);
    else byGroup.set(entry.groupId, [entry]);
  }
  return groups.flatMap((group) => {
    const entries = byGroup.get(group.id);
    return entries ? [{ group, entries }] : [];
  });
}

/** What the content area shows; the first case that applies wins. */
export type ContentCase =
  | "loading"
  | "load-error"
  | "no-group"
  | "no-match"
  | "no-entry"
  | "frequency"
  | "sections"
  | "group";

export function contentCase(input: {
  loading: boolean;
  loadError: string;
  hasGroups: boolean;
  visibleCount: number;
  searchText: string;
  selectedGroupId: number | null;
  sortMode: SortMode;
}): ContentCase {
  if (input.loading) return "loading";
  if (input.loadError !== "") return "load-error";
  if (!input.hasGroups) return "no-group";
  if (input.visibleCount === 0) return input.searchText !== "" ? "no-match" : "no-entry";
  if (input.selectedGroupId === null) return input.sortMode === "frequency" ? "frequency" : "sections";
  return "group";
}

/**
 * The entry id carried by "execution:open-log", or null when the value is
 * not a safe integer greater than 0 once turned into a number.
 */
export function openLogEntryId(value: unknown): number | null {
  const id = Number(value);
  return Number.isSafeInteger(id) && id > 0 ? id : null;
}

export type PendingDeletion = { kind: "group"; record: Group } | { kind: "entry"; record: Entry };

/** Whether an entry runs, as the page knows its runs: from this window or elsewhere. */
export type RunningTest = (entryId: number) => boolean;

/** Whether the run state says the entry runs. */
export const runningIn =
  (runStates: Readonly<Record<number, { status: string } | undefined>>): RunningTest =>
  (entryId) =>
    runStates[entryId]?.status === "running";

/**
 * The ids of the entries whose runs go, as the page knows its runs (from
 * this window or elsewhere): the catalogue's in the order the sections show
 * them (by group, then in the store's order), then any other by id.
 */
export function runningEntryIds(
  groups: readonly Group[],
  entries: readonly Entry[],
  runStates: Readonly<Record<number, { status: string } | undefined>>,
): number[] {
  const isRunning = runningIn(runStates);
  const place = new Map(groups.map((group, index) => [group.id, index]));
  const known = entries
    .filter((entry) => isRunning(entry.id))
    .map((entry, index) => ({ id: entry.id, group: place.get(entry.groupId) ?? groups.length, index }))
    .sort((a, b) => a.group - b.group || a.index - b.index)
    .map((entry) => entry.id);
  const others = Object.keys(runStates)
    .map(Number)
    .filter((id) => isRunning(id) && !known.includes(id))
    .sort((a, b) => a - b);
  return [...known, ...others];
}

/**
 * Title and text of the delete confirmation: how many entries a group holds
 * and which of them run (the service stops those first), then what the
 * deletion does.
 */
export function deletionTexts(
  pending: PendingDeletion,
  entries: readonly Entry[],
  isRunning: RunningTest,
): { title: string; description: string } {
  if (pending.kind === "entry") {
    const stops = isRunning(pending.record.id) ? "该入口正在运行，删除会先终止它。" : "";
    return {
      title: `删除入口“${pending.record.name}”？`,
      description: `${stops}入口配置会从本地数据库中删除，此操作无法撤销。`,
    };
  }
  const held = entries.filter((entry) => entry.groupId === pending.record.id);
  const running = held.filter((entry) => isRunning(entry.id));
  const names = running.map((entry) => entry.name).join("、");
  const holds =
    held.length === 0
      ? ""
      : running.length === 0
        ? `该分组包含 ${held.length} 个入口。`
        : `该分组包含 ${held.length} 个入口，其中 ${running.length} 个正在运行：${names}。删除会先终止它们。`;
  return {
    title: `删除分组“${pending.record.name}”？`,
    description: `${holds}该分组下的所有入口也会一并删除，此操作无法撤销。`,
  };
}
