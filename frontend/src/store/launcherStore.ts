// LauncherStore: the page's shared state and the only place (besides the
// three pickers) that calls LauncherService. Every update builds new lists and
// maps, so views that pick a field re-render only when it really changed.

import { create } from "zustand";
import { LauncherService } from "../bridge/service";
import type {
  Entry,
  EntryInput,
  ExecutionEvent,
  ExecutionResult,
  Group,
  GroupInput,
  ImportReport,
  LastRun,
  ParameterValues,
  RunRecord,
} from "../bridge/types";
import { exportedNotice } from "../texts";
import { commandNotFoundNotice } from "../texts";
import { initialRunValues, rerunValues } from "./entryParameters";
import { errorText } from "./errorText";
import { createBatcher, pacedFrames, type Scheduler } from "./eventBatcher";
import { orderByIds } from "./orderByIds";
import {
  fallbackEntryName,
  initialRunsState,
  isRunPending,
  isRunningElsewhere,
  reduceRuns,
  type RunAction,
  type RunRequest,
  type RunsState,
} from "./runs";

/** "warning": a change that was made, with something the user should know about it. */
export type NoticeTone = "success" | "warning" | "error";

export interface Notice {
  /** Page clock in ms when the notice was made; a repeated message is a new notice. */
  id: number;
  tone: NoticeTone;
  message: string;
  /** How long the run that the notice ends took, when it ran in the background. */
  durationMs?: number;
}

/** An entry's parameters being asked for before it runs (the run dialog). */
export interface RunPrompt {
  /** Counts the requests: each one is a new dialog. */
  id: number;
  entryId: number;
  /** What the dialog's fields start with, by parameter name. */
  values: ParameterValues;
}

/** How an import of a catalogue file ended: what it added, or why it added nothing. */
export type ImportOutcome = { report: ImportReport; error?: undefined } | { error: string; report?: undefined };

/** The catalogue, the notice and the runs (store/runs.ts, written by its reducer alone). */
export interface LauncherState extends RunsState {
  groups: Group[];
  entries: Entry[];
  loading: boolean;
  loadError: string;
  notice: Notice | null;
  runPrompt: RunPrompt | null;
  /**
   * Each entry's last run in the history when the catalogue was loaded
   * (GetLastRuns), so that a card shows what happened last before this
   * page ran it; the entry's run state, once there is one, is newer.
   */
  lastRuns: Record<number, LastRun>;
}

export interface LauncherActions {
  /**
   * Reads the catalogue and takes up the runs going on in the service (after
   * a reload or a restart of the web process too: their cards, logs and stop
   * come back); while a load is under way, answers when that one ends.
   */
  load(): Promise<void>;
  createGroup(input: GroupInput): Promise<Group>;
  updateGroup(id: number, input: GroupInput): Promise<Group>;
  deleteGroup(id: number): Promise<void>;
  reorderGroups(ids: number[]): Promise<void>;
  createEntry(input: EntryInput): Promise<Entry>;
  updateEntry(id: number, input: EntryInput): Promise<Entry>;
  deleteEntry(id: number): Promise<void>;
  moveEntry(id: number, groupId: number): Promise<void>;
  /**
   * A copy of the entry right after it (the service's DuplicateEntry), or
   * null when the service refuses (after an error notice). Never rejects.
   */
  duplicateEntry(id: number): Promise<Entry | null>;
  revealEntry(id: number): Promise<void>;
  reorderEntries(groupId: number, ids: number[]): Promise<void>;
  /**
   * Never rejects: a failed call becomes a failure record and an error
   * notice. `values` are the parameters' values, sent as given.
   */
  executeEntry(id: number, values?: ParameterValues): Promise<void>;
  /**
   * Runs an entry as a press on it does: at once without parameters; with
   * them, the run dialog opens, its fields filled from `preset` (a past
   * run's values) or else from the entry's last run, else the defaults.
   * A pending run is not started again; its log is shown. Never rejects.
   */
  requestRun(id: number, preset?: ParameterValues): Promise<void>;
  /** Runs a past run's entry again with its values, asking first only for what it cannot reuse (secrets). */
  rerun(record: RunRecord): Promise<void>;
  /** Closes the run dialog without running. */
  closeRunPrompt(): void;
  /** Rejects with the service's error after raising the error notice. */
  stopEntry(id: number): Promise<void>;
  /** Stops the runs of these entries, all at once; a refusal raises the error notice of the first. Never rejects. */
  stopEntries(ids: readonly number[]): Promise<void>;
  /** Applies one event now (after any queued ones). */
  handleExecutionEvent(event: ExecutionEvent): void;
  /** Queues an event; queued events are applied together once per frame. */
  enqueueExecutionEvent(event: ExecutionEvent): void;
  /** Applies every queued event now. */
  flushExecutionEvents(): void;
  selectLog(id: number): void;
  clearActiveLog(): void;
  toggleLogPanel(): void;
  clearNotice(): void;
  /** An entry's recent runs, newest first; rejects (after an error notice) when the call fails. */
  loadRunHistory(entryId: number, limit?: number): Promise<RunRecord[]>;
  /** An entry's newest recorded run, or null when it has none or it cannot be read (no notice). */
  lastRun(entryId: number): Promise<RunRecord | null>;
  /** Shows a past run in the log panel, for its entry, and unfolds the panel. */
  showPastRun(record: RunRecord): void;
  /** Back from a past run to the live log. */
  closePastRun(): void;
  /** Clears an entry's run history; rejects (after an error notice) when the call fails. */
  clearRunHistory(entryId: number): Promise<void>;
  /**
   * The save dialog, then the catalogue written to the file chosen: a notice
   * with its path (none when cancelled), an error notice on a failure.
   * Never rejects.
   */
  exportCatalogue(): Promise<void>;
  /**
   * The open dialog, then the file's groups and entries added and the
   * catalogue read again: the report, or the failure's text; null when the
   * choice was cancelled. Never rejects.
   */
  importCatalogue(): Promise<ImportOutcome | null>;
}

export type LauncherStore = LauncherState & LauncherActions;

export const initialLauncherState: LauncherState = {
  groups: [],
  entries: [],
  loading: true,
  loadError: "",
  ...initialRunsState,
  notice: null,
  runPrompt: null,
  lastRuns: {},
};

export interface LauncherStoreOptions {
  /** Page clock in ms since 1970. */
  now?: () => number;
  /** When queued execution events are applied; by default at most every OUTPUT_PACE_MS, at a frame. */
  schedule?: Scheduler;
}

// Numbers the run dialog's openings.
let promptCount = 0;

function replaceById<T extends { id: number }>(list: readonly T[], record: T): T[] {
  return list.map((item) => (item.id === record.id ? record : item));
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/**
 * The shortest time between two applications of queued output: a run that
 * prints steadily is drawn ten times a second, each time with what came.
 */
export const OUTPUT_PACE_MS = 100;

/**
 * Whether the events end a run that another process started: one that ran
 * before them, or one that they start (a run this page did not ask for) and
 * end.
 */
function endRunElsewhere(state: LauncherStore, events: readonly unknown[]): boolean {
  const startedElsewhere = new Set<number>();
  for (const event of events) {
    if (typeof event !== "object" || event === null) continue;
    const { kind, entryId } = event as Partial<ExecutionEvent>;
    if (typeof entryId !== "number") continue;
    const elsewhere = startedElsewhere.has(entryId) || isRunningElsewhere(state, entryId);
    if (kind === "started" && (elsewhere || !isRunPending(state, entryId))) startedElsewhere.add(entryId);
    if (kind === "finished" && elsewhere) return true;
  }
  return false;
}

export function createLauncherStore(options: LauncherStoreOptions = {}) {
  const now = options.now ?? Date.now;
  const isoNow = () => new Date(now()).toISOString();
  const notice = (tone: NoticeTone, message: string): Notice => ({ id: now(), tone, message });

  return create<LauncherStore>()((set, get) => {
    const queue = createBatcher<ExecutionEvent>((events) => dispatch({ type: "events", events, at: isoNow() }), {
      schedule: options.schedule ?? pacedFrames(OUTPUT_PACE_MS),
      weigh: (event) => (typeof event?.text === "string" ? event.text.length : 0),
    });

    // The one way runs change. Events that arrived before any other action
    // are applied first, so the runs see everything in arrival order; `also`
    // adds fields outside the runs to the same update.
    const dispatch = (action: RunAction, also?: (state: LauncherStore) => Partial<LauncherState>) => {
      if (action.type !== "events") queue.flush();
      const state = get();
      const changes = reduceRuns(state, action);
      const extra = also?.(state);
      if (changes || extra) set({ ...changes, ...extra });
      // A run started elsewhere changed the catalogue there (its click, a
      // timer's next run): read it again once the run has ended.
      if (action.type === "events" && endRunElsewhere(state, action.events)) {
        void refreshCatalogue();
      }
    };

    // The catalogue read again without the loading view. An answer that
    // finds the groups or entries changed meanwhile (a save, a load) is
    // older than what is shown and is dropped.
    const refreshCatalogue = async () => {
      const { groups, entries } = get();
      try {
        const snapshot = await LauncherService.GetState();
        if (get().groups !== groups || get().entries !== entries) return;
        set({ groups: listOf<Group>(snapshot?.groups), entries: listOf<Entry>(snapshot?.entries) });
      } catch {
        // The catalogue shown stays; the next load reads it.
      }
    };

    // The notice of a saved entry: `saved`, or a warning when a run would find
    // its command nowhere (it may be installed later: the entry stays saved).
    // A check that fails says nothing.
    const savedEntryNotice = async (entry: Entry, saved: string): Promise<Notice> => {
      const command = entry.scriptPath.trim();
      let found = true;
      try {
        found = (await LauncherService.CheckCommand(entry.scriptPath, entry.workingDirectory)) !== false;
      } catch {
        // Not known: no warning.
      }
      return found ? notice("success", saved) : notice("warning", commandNotFoundNotice(command));
    };

    // The load under way; a load asked for meanwhile joins it.
    let loadRunning: Promise<void> | null = null;

    return {
      ...initialLauncherState,

      load() {
        loadRunning ??= (async () => {
          set({ loading: true, loadError: "" });
          // Answered after the events emitted before it; applied with them in
          // order. A failure leaves the runs as the events tell them.
          const live = LauncherService.GetLiveRuns().then(
            (runs) => dispatch({ type: "liveRuns", runs: listOf<unknown>(runs) }),
            () => undefined,
          );
          // Read beside the catalogue, which does not wait for it; without
          // an answer the cards show the outcomes they showed.
          const lastRuns = LauncherService.GetLastRuns().then(
            (runs) => set({ lastRuns: Object.fromEntries(listOf<LastRun>(runs).map((run) => [run.entryId, run])) }),
            () => undefined,
          );
          try {
            const snapshot = await LauncherService.GetState();
            set({
              groups: listOf<Group>(snapshot?.groups),
              entries: listOf<Entry>(snapshot?.entries),
              loading: false,
            });
          } catch (error) {
            set({ loading: false, loadError: errorText(error) });
          } finally {
            await live;
            await lastRuns;
            loadRunning = null;
          }
        })();
        return loadRunning;
      },

      async createGroup(input) {
        const group = await LauncherService.CreateGroup(input);
        set((state) => ({ groups: [...state.groups, group], notice: notice("success", "分组已创建") }));
        return group;
      },

      async updateGroup(id, input) {
        const group = await LauncherService.UpdateGroup(id, input);
        set((state) => ({ groups: replaceById(state.groups, group), notice: notice("success", "分组已保存") }));
        return group;
      },

      async deleteGroup(id) {
        await LauncherService.DeleteGroup(id);
        set((state) => ({
          groups: state.groups.filter((group) => group.id !== id),
          entries: state.entries.filter((entry) => entry.groupId !== id),
          notice: notice("success", "分组已删除"),
        }));
      },

      async reorderGroups(ids) {
        const previous = get().groups;
        set({ groups: orderByIds(previous, ids) });
        try {
          await LauncherService.ReorderGroups(ids);
        } catch (error) {
          set({ groups: previous, notice: notice("error", errorText(error)) });
        }
      },

      async createEntry(input) {
        const entry = await LauncherService.CreateEntry(input);
        set((state) => ({ entries: [...state.entries, entry] }));
        set({ notice: await savedEntryNotice(entry, "入口已创建") });
        return entry;
      },

      async updateEntry(id, input) {
        const entry = await LauncherService.UpdateEntry(id, input);
        set((state) => ({ entries: replaceById(state.entries, entry) }));
        set({ notice: await savedEntryNotice(entry, "入口已保存") });
        return entry;
      },

      async deleteEntry(id) {
        await LauncherService.DeleteEntry(id);
        set((state) => ({
          entries: state.entries.filter((entry) => entry.id !== id),
          notice: notice("success", "入口已删除"),
        }));
      },

      async moveEntry(id, groupId) {
        const entry = await LauncherService.MoveEntry(id, groupId);
        set((state) => ({ entries: replaceById(state.entries, entry), notice: notice("success", "入口已移动") }));
      },

      async duplicateEntry(id) {
        let copy: Entry;
        try {
          copy = await LauncherService.DuplicateEntry(id);
        } catch (error) {
          set({ notice: notice("error", errorText(error)) });
          return null;
        }
        set((state) => {
          // Right after the original, as the service placed it; last when the original is gone.
          const at = state.entries.findIndex((entry) => entry.id === id);
          const entries = [...state.entries];
          entries.splice(at < 0 ? entries.length : at + 1, 0, copy);
          return { entries, notice: notice("success", "入口已复制") };
        });
        return copy;
      },

      async revealEntry(id) {
        try {
          await LauncherService.RevealEntry(id);
        } catch (error) {
          set({ notice: notice("error", errorText(error)) });
        }
      },

      async reorderEntries(groupId, ids) {
        const previous = get().entries;
        const ordered = orderByIds(
          previous.filter((entry) => entry.groupId === groupId),
          ids,
        );
        let next = 0;
        set({ entries: previous.map((entry) => (entry.groupId === groupId ? ordered[next++]! : entry)) });
        try {
          await LauncherService.ReorderEntries(groupId, ids);
        } catch (error) {
          set({ entries: previous, notice: notice("error", errorText(error)) });
        }
      },

      async executeEntry(id, values) {
        const known = get().entries.find((entry) => entry.id === id);
        const request: RunRequest = { entryId: id, entryName: known ? known.name : fallbackEntryName(id), at: isoNow() };
        dispatch({ type: "requested", request }, (state) => ({
          entries: state.entries.map((entry) =>
            entry.id === id ? { ...entry, clickCount: entry.clickCount + 1, lastClickedAt: request.at } : entry,
          ),
        }));

        let result: ExecutionResult;
        try {
          result = await LauncherService.ExecuteEntry(id, values);
        } catch (error) {
          const message = errorText(error);
          dispatch({ type: "callFailed", request, error: message, at: isoNow() }, () => ({
            notice: notice("error", message),
          }));
          return;
        }

        const failed = result.status === "failed";
        // A run that went in the background (not a terminal window, not a
        // refusal or a start that failed) says how long it took.
        const ran = !known?.showTerminal && (!failed || result.exitCode >= 0);
        dispatch({ type: "answered", request, result }, () => ({
          notice: {
            ...notice(failed ? "error" : "success", failed && result.error ? result.error : result.message),
            ...(ran ? { durationMs: result.durationMs } : {}),
          },
        }));
      },

      async requestRun(id, preset) {
        const state = get();
        if (isRunPending(state, id)) {
          state.selectLog(id);
          return;
        }
        const parameters = state.entries.find((candidate) => candidate.id === id)?.parameters ?? [];
        if (parameters.length === 0) return state.executeEntry(id);
        const last = preset ?? (await state.lastRun(id))?.parameters;
        set({ runPrompt: { id: ++promptCount, entryId: id, values: initialRunValues(parameters, last) } });
      },

      async rerun(record) {
        const state = get();
        const parameters = state.entries.find((candidate) => candidate.id === record.entryId)?.parameters ?? [];
        if (parameters.length === 0) return state.requestRun(record.entryId);
        const past = record.parameters ?? {};
        const values = rerunValues(parameters, past);
        if (!values) return state.requestRun(record.entryId, past);
        if (isRunPending(state, record.entryId)) return state.selectLog(record.entryId);
        return state.executeEntry(record.entryId, values);
      },

      closeRunPrompt() {
        set({ runPrompt: null });
      },

      async stopEntry(id) {
        try {
          await LauncherService.StopEntry(id);
        } catch (error) {
          dispatch({ type: "stopFailed", entryId: id }, () => ({ notice: notice("error", errorText(error)) }));
          throw error;
        }
      },

      async stopEntries(ids) {
        const answers = await Promise.allSettled(ids.map((id) => LauncherService.StopEntry(id)));
        const refused = answers.find((answer) => answer.status === "rejected");
        if (refused) set({ notice: notice("error", errorText(refused.reason)) });
      },

      handleExecutionEvent(event) {
        queue.flush();
        dispatch({ type: "events", events: [event], at: isoNow() });
      },

      enqueueExecutionEvent(event) {
        queue.push(event);
        // The end of a run shows at once, with the output held before it.
        if (event?.kind === "finished") queue.flush();
      },

      flushExecutionEvents() {
        queue.flush();
      },

      selectLog(id) {
        dispatch({ type: "logSelected", entryId: id });
      },

      clearActiveLog() {
        dispatch({ type: "logCleared" });
      },

      toggleLogPanel() {
        dispatch({ type: "panelToggled" });
      },

      clearNotice() {
        set({ notice: null });
      },

      async exportCatalogue() {
        try {
          const path = await LauncherService.ExportCatalogue();
          if (path) set({ notice: notice("success", exportedNotice(path)) });
        } catch (error) {
          set({ notice: notice("error", errorText(error)) });
        }
      },

      async importCatalogue() {
        let report: ImportReport;
        try {
          report = await LauncherService.ImportCatalogue();
        } catch (error) {
          return { error: errorText(error) };
        }
        if (!report?.file) return null;
        await refreshCatalogue();
        return { report };
      },

      async loadRunHistory(entryId, limit = 20) {
        try {
          return listOf<RunRecord>(await LauncherService.GetRunHistory(entryId, limit));
        } catch (error) {
          set({ notice: notice("error", errorText(error)) });
          throw error;
        }
      },

      async lastRun(entryId) {
        try {
          return listOf<RunRecord>(await LauncherService.GetRunHistory(entryId, 1))[0] ?? null;
        } catch {
          return null;
        }
      },

      showPastRun(record) {
        dispatch({ type: "pastRunShown", record });
      },

      closePastRun() {
        dispatch({ type: "pastRunClosed" });
      },

      async clearRunHistory(entryId) {
        try {
          await LauncherService.ClearRunHistory(entryId);
        } catch (error) {
          set({ notice: notice("error", errorText(error)) });
          throw error;
        }
        dispatch({ type: "historyCleared", entryId }, (state) => ({
          notice: notice("success", "运行历史已清空"),
          // The history has no last run of the entry any more.
          lastRuns:
            entryId === 0
              ? {}
              : Object.fromEntries(Object.entries(state.lastRuns).filter(([id]) => Number(id) !== entryId)),
        }));
      },
    };
  });
}

/** The page's one store. */
export const useLauncherStore = createLauncherStore();
