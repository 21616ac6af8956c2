import {
  ChevronRight,
  Clock,
  Ellipsis,
  FolderInput,
  FolderSearch,
  GripVertical,
  History,
  MousePointerClick,
  Pencil,
  Trash2,
} from "lucide-react";
import { memo, useEffect, useState, type KeyboardEvent, type MouseEvent, type Ref } from "react";
import type { Entry, Group, RunRecord } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { useLauncherStore } from "../../store/launcherStore";
import { hasRunLog, type RunState } from "../../store/runs";
import { fullRunTime, shortRunTime } from "../../store/schedule";
import { nextRunText, SCHEDULE_SECTION } from "../../texts";
import { useSortableItem, type SortableBinding } from "../dnd/sortable";
import { IconGlyph } from "../icons/IconGlyph";
import { Button, focusRing } from "../ui/Button";
import { CutText } from "../ui/CutText";
import { isMenuKey, Menu, MenuContent, MenuItem, MenuLabel, MenuSeparator, MenuTrigger } from "../ui/Menu";
import { cardInDirection } from "./cardFocus";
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
  onEdit: (entry: Entry) => void;
  onDelete: (entry: Entry) => void;
}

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
  return <EntryCardFrame {...props} drag={useSortableItem(props.entry.id)} />;
}

// Drawn again only when its props or its drag binding change: the grid's drag
// context changes whenever a card comes or goes, which redraws the binding only.
const EntryCardFrame = memo(function EntryCardFrame({
  entry,
  groups,
  runState,
  showGroupOnHover,
  onEdit,
  onDelete,
  drag,
}: EntryCardProps & { drag: SortableBinding | null }) {
  const requestRun = useLauncherStore((state) => state.requestRun);
  const lastRun = useLauncherStore((state) => state.lastRuns[entry.id]);
  // Any finished status other than success or stopped counts as a failure.
  const failed = runState !== undefined && !["running", "success", "stopped"].includes(runState.status);

  const [menuOpen, setMenuOpen] = useState(false);

  // An entry with parameters asks for them first (the run dialog); a running
  // one (here or elsewhere) is not started again: its log is shown.
  const press = () => void requestRun(entry.id);

  // Keys on the card itself (not on its handle or menu button): Enter or
  // Space run it, Shift+F10 or the context-menu key open its menu, arrows
  // move to the neighbouring card.
  const keyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget || event.altKey || event.ctrlKey || event.metaKey) return;
    if (isMenuKey(event)) {
      event.preventDefault();
      setMenuOpen(true);
    } else if ((event.key === "Enter" || event.key === " ") && !event.shiftKey) {
      event.preventDefault();
      if (!event.repeat) press();
    } else {
      const next = cardInDirection(event.currentTarget, event.key);
      if (next) {
        event.preventDefault();
        next.focus();
      }
    }
  };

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
        "group relative flex min-h-[148px] cursor-pointer flex-col rounded-2xl border p-4",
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
            "flex size-11 shrink-0 items-center justify-center overflow-hidden rounded-[14px] transition-colors",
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

      <CutText as="h3" text={entry.name} className="mt-5 block text-[15px] font-semibold" />

      <div className="mt-5 flex items-center justify-between">
        <StatusBadge state={runState} last={lastRun} />
        <div className="flex items-center gap-2">
          {entry.schedule ? <ScheduleBadge schedule={entry.schedule} nextRun={entry.nextRun} /> : null}
          <span
            title={`累计点击 ${entry.clickCount} 次`}
            className="inline-flex items-center gap-1 text-[10px] tabular-nums text-ink-muted dark:text-ink-muted-dark"
          >
            <MousePointerClick className="size-3" aria-hidden="true" />
            {entry.clickCount}
          </span>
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
function EntryMenu(props: EntryMenuProps) {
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
      <MenuItem onSelect={() => void revealEntry(entry.id)}>
        <FolderSearch aria-hidden="true" />
        在文件管理器中打开
      </MenuItem>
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
