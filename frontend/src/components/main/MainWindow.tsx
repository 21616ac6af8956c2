import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { on } from "../../bridge/runtime";
import {
  EXECUTION_LOG_EVENT,
  EXECUTION_OPEN_LOG_EVENT,
  SHOW_LAST_RUN_EVENT,
  type Entry,
  type Group,
} from "../../bridge/types";
import { useLauncherStore } from "../../store/launcherStore";
import { hasRunLog } from "../../store/runs";
import { MISSING_LOG_NOTICE } from "../../texts";
import { useSystemThemeSync } from "../../theme/themeStore";
import { lazyDialog } from "../../lib/lazyPart";
import { LogPanel } from "../log/LogPanel";
import { CatalogueDrag } from "./CatalogueDrag";
import { ContentArea } from "./ContentArea";
import {
  ALL_ENTRIES_TITLE,
  contentCase,
  deletionTexts,
  effectiveSelection,
  frequencyOrder,
  groupSections,
  openLogEntryId,
  readEntryView,
  readSortMode,
  runningIn,
  searchQuery,
  visibleEntries,
  writeEntryView,
  writeSortMode,
  type EntryView,
  type PendingDeletion,
  type SortMode,
} from "./derive";
import { MainHeader } from "./MainHeader";
import { NoticeToast, useNoticeTimer } from "./NoticeToast";
import { QuickRun } from "./QuickRun";
import { RunPrompt } from "./RunPrompt";
import { Sidebar } from "./Sidebar";

// Drawn from their first opening on, from chunks of their own (lib/lazyPart.tsx).
const EntryEditorDialog = lazyDialog(() => import("../editors/EntryEditorDialog").then((m) => m.EntryEditorDialog));
const GroupEditorDialog = lazyDialog(() => import("../editors/GroupEditorDialog").then((m) => m.GroupEditorDialog));
const ConfirmDialog = lazyDialog(() => import("../ui/ConfirmDialog").then((m) => m.ConfirmDialog));

/** Notice for a completion notification whose run log this page no longer has (src/texts.ts). */
export { MISSING_LOG_NOTICE };

/**
 * Answers "execution:open-log": shows that entry's run log, or says that it
 * is gone when the page has none (it was reloaded since the run).
 */
export function openRunLog(value: unknown, store: typeof useLauncherStore = useLauncherStore): void {
  const id = openLogEntryId(value);
  if (id === null) return;
  store.getState().flushExecutionEvents();
  const state = store.getState();
  if (hasRunLog(state, id)) state.selectLog(id);
  else store.setState({ notice: { id: Date.now(), tone: "error", message: MISSING_LOG_NOTICE } });
}

/**
 * Answers "app:show-last-run": shows that entry's run log when the page has
 * one (it follows runs elsewhere too), else the entry's newest run from its
 * history; says that it is gone when there is neither.
 */
export async function showLastRun(value: unknown, store: typeof useLauncherStore = useLauncherStore): Promise<void> {
  const id = openLogEntryId(value);
  if (id === null) return;
  store.getState().flushExecutionEvents();
  if (hasRunLog(store.getState(), id)) {
    store.getState().selectLog(id);
    return;
  }
  const record = await store.getState().lastRun(id);
  if (record) store.getState().showPastRun(record);
  else store.setState({ notice: { id: Date.now(), tone: "error", message: MISSING_LOG_NOTICE } });
}

interface EditorState<T> {
  open: boolean;
  record: T | null;
}

const closedEditor = { open: false, record: null };
const noDeletion = { title: "", description: "" };

/** The page's one screen: sidebar, header, entry cards, log panel, dialogs and toast. */
export function MainWindow() {
  const groups = useLauncherStore((state) => state.groups);
  const entries = useLauncherStore((state) => state.entries);
  const loading = useLauncherStore((state) => state.loading);
  const loadError = useLauncherStore((state) => state.loadError);
  const notice = useLauncherStore((state) => state.notice);
  const load = useLauncherStore((state) => state.load);
  const clearNotice = useLauncherStore((state) => state.clearNotice);
  const deleteGroup = useLauncherStore((state) => state.deleteGroup);
  const deleteEntry = useLauncherStore((state) => state.deleteEntry);

  const [selectedGroupId, setSelectedGroupId] = useState<number | null>(null);
  const [searchText, setSearchText] = useState("");
  const [sortMode, setSortMode] = useState<SortMode>(() => readSortMode());
  const [view, setView] = useState<EntryView>(() => readEntryView());
  const [groupEditor, setGroupEditor] = useState<EditorState<Group>>(closedEditor);
  const [entryEditor, setEntryEditor] = useState<EditorState<Entry>>(closedEditor);
  const [pendingDeletion, setPendingDeletion] = useState<PendingDeletion | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);

  useSystemThemeSync();

  // Start-up: the first load, unless the page's start has made it already
  // (main.tsx: then the first render drew its answer), and the service's
  // events, for the life of the view.
  useEffect(() => {
    const start = useLauncherStore.getState();
    if (start.loading) void start.load();
    const offLog = on(EXECUTION_LOG_EVENT, (event) => useLauncherStore.getState().enqueueExecutionEvent(event.data));
    const offOpenLog = on(EXECUTION_OPEN_LOG_EVENT, (event) => openRunLog(event.data));
    const offLastRun = on(SHOW_LAST_RUN_EVENT, (event) => void showLastRun(event.data));
    return () => {
      offLog();
      offOpenLog();
      offLastRun();
    };
  }, []);

  useNoticeTimer(notice, clearNotice);

  // A selected group that has gone (deleted, or missing from a new load) gives way to all entries.
  useEffect(() => {
    if (selectedGroupId !== null && !groups.some((group) => group.id === selectedGroupId)) {
      setSelectedGroupId(null);
    }
  }, [groups, selectedGroupId]);

  const selected = effectiveSelection(groups, selectedGroupId);
  const selectedId = selected ? selected.id : null;
  const query = searchQuery(searchText);
  const visible = useMemo(() => visibleEntries(entries, selectedId, query), [entries, selectedId, query]);
  const showFrequency = selectedId === null && sortMode === "frequency";
  const frequency = useMemo(() => (showFrequency ? frequencyOrder(visible) : []), [showFrequency, visible]);
  const sections = useMemo(
    () => (selectedId === null && !showFrequency ? groupSections(groups, visible) : []),
    [groups, visible, selectedId, showFrequency],
  );
  const content = contentCase({
    loading,
    loadError,
    hasGroups: groups.length > 0,
    visibleCount: visible.length,
    searchText,
    selectedGroupId: selectedId,
    sortMode,
  });

  const changeSortMode = useCallback((mode: SortMode) => {
    setSortMode(mode);
    writeSortMode(mode);
  }, []);
  const changeView = useCallback((next: EntryView) => {
    setView(next);
    writeEntryView(next);
  }, []);
  // Kept the same across renders: the sidebar and the cards are drawn again only when their own props change.
  const openGroupEditor = useCallback((group: Group | null) => setGroupEditor({ open: true, record: group }), []);
  const createGroup = useCallback(() => openGroupEditor(null), [openGroupEditor]);
  const openEntryEditor = useCallback((entry: Entry | null) => setEntryEditor({ open: true, record: entry }), []);
  const askDeleteGroup = useCallback((group: Group) => setPendingDeletion({ kind: "group", record: group }), []);
  const askDeleteEntry = useCallback((entry: Entry) => setPendingDeletion({ kind: "entry", record: entry }), []);
  // The control that cleared the search goes away with the text; focus moves to the field.
  const clearSearch = () => {
    setSearchText("");
    searchRef.current?.focus();
  };

  const confirmDeletion = async () => {
    if (!pendingDeletion) return;
    if (pendingDeletion.kind === "group") await deleteGroup(pendingDeletion.record.id);
    else await deleteEntry(pendingDeletion.record.id);
  };
  // Read while the confirmation shows: a run that starts or ends meanwhile changes its text.
  const deletion = useLauncherStore(
    useShallow((state) =>
      pendingDeletion ? deletionTexts(pendingDeletion, state.entries, runningIn(state.runStates)) : noDeletion,
    ),
  );

  // Another group, search or order starts the cards at the top. The first
  // view is there already; setting scrollTop would lay out the whole page
  // inside the commit that first draws it.
  const contentRef = useRef<HTMLElement>(null);
  const firstView = useRef(true);
  useLayoutEffect(() => {
    if (firstView.current) firstView.current = false;
    else if (contentRef.current) contentRef.current.scrollTop = 0;
  }, [selectedId, searchText, sortMode, view]);

  return (
    <div
      className={
        "flex h-full min-h-[560px] bg-surface-page text-slate-900 transition-colors duration-200 " +
        "dark:bg-surface-page-dark dark:text-slate-100"
      }
    >
      <CatalogueDrag>
        <Sidebar
          groups={groups}
          entries={entries}
          selectedGroupId={selectedId}
          onSelect={setSelectedGroupId}
          onCreateGroup={createGroup}
          onEditGroup={openGroupEditor}
          onDeleteGroup={askDeleteGroup}
        />

        <div className="flex min-w-0 flex-1 flex-col">
          <MainHeader
            title={selected ? selected.name : ALL_ENTRIES_TITLE}
            visibleCount={visible.length}
            loading={loading}
            showSort={selectedId === null}
            sortMode={sortMode}
            onSortModeChange={changeSortMode}
            view={view}
            onViewChange={changeView}
            searchText={searchText}
            onSearchTextChange={setSearchText}
            searchRef={searchRef}
            canCreateEntry={groups.length > 0}
            onCreateEntry={() => openEntryEditor(null)}
          />
          <main ref={contentRef} className="min-h-0 flex-1 overflow-y-auto px-8 py-7 short:py-4">
            <ContentArea
              content={content}
              view={view}
              loadError={loadError}
              groups={groups}
              visible={visible}
              frequency={frequency}
              sections={sections}
              onReload={() => void load()}
              onCreateGroup={() => openGroupEditor(null)}
              onCreateEntry={() => openEntryEditor(null)}
              onClearSearch={clearSearch}
              onSelectGroup={setSelectedGroupId}
              onEditEntry={openEntryEditor}
              onDeleteEntry={askDeleteEntry}
            />
          </main>
          <LogPanel />
        </div>
      </CatalogueDrag>

      <GroupEditorDialog
        open={groupEditor.open}
        onOpenChange={(open) => setGroupEditor((state) => ({ ...state, open }))}
        group={groupEditor.record}
      />
      <EntryEditorDialog
        open={entryEditor.open}
        onOpenChange={(open) => setEntryEditor((state) => ({ ...state, open }))}
        entry={entryEditor.record}
        defaultGroupId={selectedId}
      />
      <ConfirmDialog
        open={pendingDeletion !== null}
        onOpenChange={(open) => {
          if (!open) setPendingDeletion(null);
        }}
        title={deletion.title}
        description={deletion.description}
        confirmText="删除"
        onConfirm={confirmDeletion}
      />
      <QuickRun />
      <RunPrompt />
      <NoticeToast notice={notice} />
    </div>
  );
}
