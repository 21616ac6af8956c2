import {
  ChevronRight,
  Clock,
  Copy,
  Ellipsis,
  FolderInput,
  FolderSearch,
  GripVertical,
  History,
  MousePointerClick,
  Pencil,
  ScrollText,
  Square,
  Trash2,
} from "lucide-react";
import { memo, useEffect, useState, type KeyboardEvent, type MouseEvent, type Ref } from "react";
import type { Entry, Group, RunRecord } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { useLauncherStore } from "../../store/launcherStore";
import { hasRunLog, isRunPending, type RunState } from "../../store/runs";
import { fullRunTime, shortRunTime } from "../../store/schedule";
import { nextRunText, SCHEDULE_SECTION } from "../../texts";
import { useSortableItem, type SortableBinding } from "../dnd/sortable";
import { IconGlyph } from "../icons/IconGlyph";
import { Button, focusRing } from "../ui/Button";
import { runStatusLook } from "../ui/runStatus";
import { CutText } from "../ui/CutText";
import { Menu, MenuContent, MenuItem, MenuLabel, MenuSeparator, MenuTrigger } from "../ui/Menu";
import { entryKeyDown } from "./cardFocus";
import { commandLine, shortCommandLine } from "./commandLine";
import { StatusBadge } from "./StatusBadge";

/** Name shown in the hover label for an entry whose group is gone. */
export const UNGROUPED_NAME = "未分组";

export interface EntryCardProps {
  entry: Entry;
  /** All groups: for the hover label and the "移动到" items. */
  groups: readonly Group[];
  runState?: RunState | undefined;
  sortable: boolean;
  showGroupOnHover: boolean;
  /** Columns the command line may take (commandColumns of the grid's width). */
  commandColumns: number;
  onEdit: (entry: Entry) => void;
  onDelete: (entry: Entry) => void;
}

/** The click counter's tooltip: every run counts, from here, the command line or a timer. */
export const runCountTitle = (count: number) => `已运行 ${count} 次`;

/** Keeps a click from reaching the card (also from the menu, which React bubbles through its portal). */
const stopClick = (event: MouseEvent) => event.stopPropagation();

/**
 * One entry as a card: pressing it runs the entry; its menu edits, reveals,
 * moves or deletes it. Drawn again only when its own props change.
 */
export const EntryCard = memo(function EntryCard(props: EntryCardProps) {
  return props.sortable ? <SortableEntryCard {...props} /> : <EntryCardFrame {...props} drag={null} />;
});

function SortableEntryCard(props: EntryCardProps) {
  return <EntryCardFrame {...props} drag={useSortableItem("entry", props.entry.id)} />;
}

// Drawn again only when its props or its drag binding change: the grid's drag
// context changes whenever a card comes or goes, which redraws the binding only.
const EntryCardFrame = memo(function EntryCardFrame({
  entry,
  groups,
  runState,
  showGroupOnHover,
  commandColumns,
  onEdit,
  onDelete,
  drag,
}: EntryCardProps & { drag: SortableBinding | null }) {
  const requestRun = useLauncherStore((state) => state.requestRun);
  const lastRun = useLauncherStore((state) => state.lastRuns[entry.id]);
  // Any status the page does not know counts as a failure.
  const failed = runState !== undefined && runStatusLook(runState.status).key === "failed";

  const [menuOpen, setMenuOpen] = useState(false);

  // An entry with parameters asks for them first (the run dialog); a running
  // one (here or elsewhere) is not started again: its log is shown.
  const press = () => void requestRun(entry.id);

  // Keys on the card itself (not on its handle or menu button).
  const keyDown = (event: KeyboardEvent<HTMLElement>) =>
    entryKeyDown(event, { press, openMenu: () => setMenuOpen(true) });

  return (
    <article
      ref={drag?.setNodeRef as Ref<HTMLElement> | undefined}
      style={drag?.style}
      aria-label={entry.name}
      aria-keyshortcuts="Enter Shift+F10"
      tabIndex={0}
      data-entry-card=""
      data-entry-id={entry.id}
      onClick={press}
      onKeyDown={keyDown}
      className={cn(
        "group relative flex min-h-[148px] cursor-pointer flex-col rounded-2xl border p-4 short:min-h-0 short:p-3",
        focusRing,
        "bg-surface-card shadow-card transition-[translate,background-color,border-color,box-shadow,opacity] duration-150",
        "hover:z-10 hover:-translate-y-0.5 hover:bg-surface-card-hover hover:shadow-card-hover",
        "dark:bg-surface-card-dark dark:shadow-card-dark dark:hover:bg-surface-card-hover-dark dark:hover:shadow-card-hover-dark",
        failed
          ? "border-red-200 dark:border-red-900/80"
          : "border-slate-200/80 hover:border-slate-400 dark:border-slate-700/80 dark:hover:border-slate-600",
        drag?.dragging && "z-20 opacity-50 shadow-2xl dark:shadow-2xl",
      )}
    >
      {showGroupOnHover ? <GroupLabel entry={entry} groups={groups} /> : null}

      <div className="flex items-start justify-between">
        <div
          className={cn(
            "flex size-11 shrink-0 items-center justify-center overflow-hidden rounded-[14px] transition-colors short:size-9",
            "bg-slate-100 text-slate-700 group-hover:bg-sky-50 group-hover:text-sky-600",
            "dark:bg-slate-800 dark:text-slate-300 dark:group-hover:bg-sky-500/10 dark:group-hover:text-sky-400",
          )}
        >
          <IconGlyph icon={entry.icon} place="tile" />
        </div>
        <div className="flex items-center">
          {drag ? (
            <Button
              type="button"
              variant="quiet"
              size="icon"
              ref={drag.setHandleRef}
              {...drag.attributes}
              {...drag.listeners}
              aria-label="拖动排序"
              onClick={stopClick}
              className={cn(
                "cursor-grab touch-none text-slate-300 opacity-0 group-hover:opacity-100 focus-visible:opacity-100",
                drag.dragging && "opacity-100",
              )}
            >
              <GripVertical className="size-4" aria-hidden="true" />
            </Button>
          ) : null}
          <EntryMenu
            entry={entry}
            groups={groups}
            onEdit={onEdit}
            onDelete={onDelete}
            open={menuOpen}
            onOpenChange={setMenuOpen}
          />
        </div>
      </div>

      <CutText as="h3" text={entry.name} className="mt-4 block text-[15px] font-semibold short:mt-2" />
      <CommandLine entry={entry} columns={commandColumns} />

      <div className="mt-3 flex items-center justify-between short:mt-2">
        <StatusBadge state={runState} last={lastRun} />
        <div className="flex items-center gap-2">
          {entry.schedule ? <ScheduleBadge schedule={entry.schedule} nextRun={entry.nextRun} /> : null}
          <RunCount count={entry.clickCount} />
          <ChevronRight
            className={cn(
              "size-4 text-slate-300 transition-[translate,color] duration-150",
              "group-hover:translate-x-0.5 group-hover:text-sky-500 dark:group-hover:text-sky-400",
            )}
            aria-hidden="true"
          />
        </div>
      </div>
    </article>
  );
});

/**
 * The entry's path and arguments on one line, shortened in the middle to
 * `columns` (its file name kept), the whole line in its tooltip.
 */
export function CommandLine({ entry, columns, className }: { entry: Entry; columns: number; className?: string }) {
  return (
    <p
      data-command-line=""
      title={commandLine(entry)}
      className={cn(
        "truncate font-mono text-[11px] leading-4 text-ink-muted dark:text-ink-muted-dark",
        className,
      )}
    >
      {shortCommandLine(entry, columns)}
    </p>
  );
}

/** How often the entry has run, with the glyph; the tooltip says so. */
export function RunCount({ count }: { count: number }) {
  return (
    <span
      title={runCountTitle(count)}
      className="inline-flex items-center gap-1 text-[10px] tabular-nums text-ink-muted dark:text-ink-muted-dark"
    >
      <MousePointerClick className="size-3" aria-hidden="true" />
      {count}
    </span>
  );
}

/**
 * A card as it is dragged, above the page: its glyph and name, in the card's
 * size (the drag overlay gives it the card's box).
 */
export function EntryCardPreview({ entry }: { entry: Entry }) {
  return (
    <div
      data-entry-preview=""
      className={cn(
        "flex size-full cursor-grabbing flex-col rounded-2xl border border-sky-300 bg-surface-card p-4 opacity-95 shadow-2xl",
        "dark:border-sky-500/60 dark:bg-surface-card-dark",
      )}
    >
      <div className="flex size-11 shrink-0 items-center justify-center overflow-hidden rounded-[14px] bg-sky-50 text-sky-600 dark:bg-sky-500/10 dark:text-sky-400">
        <IconGlyph icon={entry.icon} place="tile" />
      </div>
      <CutText as="h3" text={entry.name} className="mt-5 block text-[15px] font-semibold" />
    </div>
  );
}

/**
 * The clock of a scheduled entry with its next run; the full time (or, for a
 * schedule that does not run again, the expression) in its title. Drawn
 * once: it does not count down.
 */
function ScheduleBadge({ schedule, nextRun }: { schedule: string; nextRun: string }) {
  return (
    <span
      data-schedule-badge=""
      title={nextRun ? nextRunText(fullRunTime(nextRun)) : `${SCHEDULE_SECTION}：${schedule}`}
      className="inline-flex items-center gap-1 text-[10px] tabular-nums text-ink-muted dark:text-ink-muted-dark"
    >
      <Clock className="size-3" aria-hidden="true" />
      {nextRun ? shortRunTime(nextRun) : null}
    </span>
  );
}

type EntryMenuProps = Pick<EntryCardProps, "entry" | "groups" | "onEdit" | "onDelete"> & {
  open: boolean;
  onOpenChange(open: boolean): void;
};

/**
 * The card's menu button and its menu. The menu's panel is set up the first
 * time the menu opens: a grid of closed menus costs only their buttons.
 */
export function EntryMenu(props: EntryMenuProps) {
  const { open, onOpenChange } = props;
  const [used, setUsed] = useState(open);
  if (open && !used) setUsed(true);
  return (
    <Menu open={open} onOpenChange={onOpenChange}>
      <MenuTrigger asChild>
        <Button type="button" variant="quiet" size="icon" aria-label="入口操作" onClick={stopClick}>
          <Ellipsis className="size-4" aria-hidden="true" />
        </Button>
      </MenuTrigger>
      {used ? <EntryMenuContent {...props} /> : null}
    </Menu>
  );
}

function EntryMenuContent({ entry, groups, onEdit, onDelete, open }: EntryMenuProps) {
  const revealEntry = useLauncherStore((state) => state.revealEntry);
  const moveEntry = useLauncherStore((state) => state.moveEntry);
  const duplicateEntry = useLauncherStore((state) => state.duplicateEntry);
  const selectLog = useLauncherStore((state) => state.selectLog);
  const stopEntry = useLauncherStore((state) => state.stopEntry);
  const running = useLauncherStore((state) => isRunPending(state, entry.id));
  const lastRun = useLauncherStore((state) => state.lastRun);
  const showPastRun = useLauncherStore((state) => state.showPastRun);
  // Runs of earlier sessions: offered while this page has no run log of the entry.
  const hasLog = useLauncherStore((state) => hasRunLog(state, entry.id));
  const [last, setLast] = useState<RunRecord | null>(null);
  useEffect(() => {
    if (!open || hasLog) return;
    let current = true;
    void lastRun(entry.id).then((record) => {
      if (current) setLast(record);
    });
    return () => {
      current = false;
    };
  }, [open, hasLog, entry.id, lastRun]);
  const targets = groups.length > 1 ? groups.filter((group) => group.id !== entry.groupId) : [];

  return (
    <MenuContent onClick={stopClick}>
      <MenuItem onSelect={() => onEdit(entry)}>
        <Pencil aria-hidden="true" />
        编辑入口
      </MenuItem>
      <MenuItem onSelect={() => void duplicateEntry(entry.id)}>
        <Copy aria-hidden="true" />
        复制入口
      </MenuItem>
      <MenuItem onSelect={() => void revealEntry(entry.id)}>
        <FolderSearch aria-hidden="true" />
        在文件管理器中打开
      </MenuItem>
      {/* The run of this page's session, going or ended; an earlier session's is 查看上次运行. */}
      {hasLog ? (
        <MenuItem onSelect={() => selectLog(entry.id)}>
          <ScrollText aria-hidden="true" />
          查看日志
        </MenuItem>
      ) : null}
      {running ? (
        // A refused stop has shown its notice.
        <MenuItem onSelect={() => void stopEntry(entry.id).catch(() => undefined)}>
          <Square aria-hidden="true" />
          终止
        </MenuItem>
      ) : null}
      {last && !hasLog ? (
        <MenuItem onSelect={() => showPastRun(last)}>
          <History aria-hidden="true" />
          查看上次运行
        </MenuItem>
      ) : null}
      {groups.length > 1 ? (
        <>
          <MenuSeparator />
          <MenuLabel>移动到</MenuLabel>
          {targets.map((group) => (
            <MenuItem
              key={group.id}
              // A refused move changes nothing and shows nothing.
              onSelect={() => void moveEntry(entry.id, group.id).catch(() => undefined)}
            >
              <FolderInput aria-hidden="true" />
              <CutText text={group.name} className="min-w-0" />
            </MenuItem>
          ))}
        </>
      ) : null}
      <MenuSeparator />
      <MenuItem danger onSelect={() => onDelete(entry)}>
        <Trash2 aria-hidden="true" />
        删除入口
      </MenuItem>
    </MenuContent>
  );
}

/** "所属分组：" and the group's name, above the card while it is hovered. */
function GroupLabel({ entry, groups }: Pick<EntryCardProps, "entry" | "groups">) {
  const group = groups.find((candidate) => candidate.id === entry.groupId);
  return (
    <div
      className={cn(
        "pointer-events-none absolute bottom-full left-1/2 z-30 mb-2 flex max-w-[calc(100%-24px)] -translate-x-1/2",
        "items-center gap-1.5 rounded-lg px-2.5 py-1.5 text-xs font-medium whitespace-nowrap shadow-lg",
        "bg-slate-900 text-white opacity-0 transition-opacity duration-150 group-hover:opacity-100",
        "dark:bg-slate-100 dark:text-slate-900",
      )}
    >
      <IconGlyph icon={group?.icon ?? ""} fallback="Folder" place="groupLabel" />
      <span className="truncate">
        所属分组：{group ? group.name : UNGROUPED_NAME}
      </span>
      {/* The 5 px arrow pointing down at the card. */}
      <span
        aria-hidden="true"
        className={cn(
          "absolute top-full left-1/2 -translate-x-1/2 border-x-[5px] border-t-[5px] border-x-transparent",
          "border-t-slate-900 dark:border-t-slate-100",
        )}
      />
    </div>
  );
}
