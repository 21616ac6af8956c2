import { runStatusLook } from "../ui/runStatus";
import { Play, Square } from "lucide-react";
import { memo, useState, type KeyboardEvent, type MouseEvent } from "react";
import type { Entry, Group, LastRun } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { useLauncherStore } from "../../store/launcherStore";
import type { RunState } from "../../store/runs";
import { IconGlyph } from "../icons/IconGlyph";
import { Button, focusRing } from "../ui/Button";
import { CutText } from "../ui/CutText";
import { entryKeyDown } from "./cardFocus";
import { CommandLine, EntryMenu } from "./EntryCard";
import { StatusBadge } from "./StatusBadge";

export interface EntryRowProps {
  entry: Entry;
  /** All groups: for the menu's "移动到" items. */
  groups: readonly Group[];
  runState?: RunState | undefined;
  /** Columns the command line may take (commandColumns of the list's width). */
  commandColumns: number;
  onEdit: (entry: Entry) => void;
  onDelete: (entry: Entry) => void;
}

/**
 * One entry as a line of the list view: icon, name, command line, the state
 * of its latest run, a run or stop button and the card's menu. Pressing the
 * row runs the entry as pressing its card does; the keys are the card's.
 * Drawn again only when its own props change.
 */
export const EntryRow = memo(function EntryRow({
  entry,
  groups,
  runState,
  commandColumns,
  onEdit,
  onDelete,
}: EntryRowProps) {
  const requestRun = useLauncherStore((state) => state.requestRun);
  const stopEntry = useLauncherStore((state) => state.stopEntry);
  const lastRun = useLauncherStore((state) => state.lastRuns[entry.id]);
  const [menuOpen, setMenuOpen] = useState(false);
  const running = runState?.status === "running";
  const failed = runState !== undefined && runStatusLook(runState.status).key === "failed";

  const press = () => void requestRun(entry.id);
  const keyDown = (event: KeyboardEvent<HTMLElement>) =>
    entryKeyDown(event, { press, openMenu: () => setMenuOpen(true) });
  const runOrStop = (event: MouseEvent) => {
    event.stopPropagation();
    // A refused stop has shown its notice.
    if (running) void stopEntry(entry.id).catch(() => undefined);
    else press();
  };

  return (
    <div
      role="listitem"
      aria-label={entry.name}
      aria-keyshortcuts="Enter Shift+F10"
      tabIndex={0}
      data-entry-card=""
      data-entry-row=""
      data-entry-id={entry.id}
      onClick={press}
      onKeyDown={keyDown}
      className={cn(
        "group flex h-12 min-w-0 cursor-pointer items-center gap-3 rounded-xl border pr-1.5 pl-2",
        focusRing,
        "bg-surface-card transition-[background-color,border-color] duration-150 hover:bg-surface-card-hover",
        "dark:bg-surface-card-dark dark:hover:bg-surface-card-hover-dark",
        failed
          ? "border-red-200 dark:border-red-900/80"
          : "border-slate-200/80 hover:border-slate-400 dark:border-slate-700/80 dark:hover:border-slate-600",
      )}
    >
      <div
        className={cn(
          "flex size-8 shrink-0 items-center justify-center overflow-hidden rounded-[10px] transition-colors",
          "bg-slate-100 text-slate-700 group-hover:bg-sky-50 group-hover:text-sky-600",
          "dark:bg-slate-800 dark:text-slate-300 dark:group-hover:bg-sky-500/10 dark:group-hover:text-sky-400",
        )}
      >
        <IconGlyph icon={entry.icon} place="row" />
      </div>
      <CutText text={entry.name} className="w-[clamp(7rem,22%,14rem)] shrink-0 text-sm font-semibold" />
      <CommandLine entry={entry} columns={commandColumns} className="min-w-0 flex-1" />
      <div className="flex w-[5.5rem] shrink-0 justify-start">
        <RowOutcome state={runState} last={lastRun} />
      </div>
      <div className="flex shrink-0 items-center">
        <Button
          type="button"
          variant="quiet"
          size="icon"
          aria-label={running ? "终止" : "运行"}
          title={running ? "终止" : "运行"}
          onClick={runOrStop}
          className={
            running ? "text-red-600 dark:text-red-400" : "group-hover:text-sky-600 dark:group-hover:text-sky-400"
          }
        >
          {running ? (
            <Square className="size-3" fill="currentColor" aria-hidden="true" />
          ) : (
            <Play className="size-3.5" fill="currentColor" aria-hidden="true" />
          )}
        </Button>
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
  );
});

/**
 * The latest run's state as the card's badge shows it (its run on this page,
 * else its last run in the history); a dash for an entry never run.
 */
function RowOutcome({ state, last }: { state: RunState | undefined; last: LastRun | undefined }) {
  if (!state && !last) {
    return (
      <span title="未运行" className="px-2 text-xs text-ink-muted dark:text-ink-muted-dark">
        —
      </span>
    );
  }
  return <StatusBadge state={state} last={last} />;
}
