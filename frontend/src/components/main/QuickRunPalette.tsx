import { CornerDownLeft } from "lucide-react";
import { useEffect, useId, useMemo, useState, type KeyboardEvent } from "react";
import type { Entry, Group } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { useLauncherStore } from "../../store/launcherStore";
import { isRunPending } from "../../store/runs";
import { IconGlyph } from "../icons/IconGlyph";
import { CutText } from "../ui/CutText";
import { DialogBody } from "../ui/DialogFrame";
import { QuickDialog } from "../ui/QuickDialog";
import { SearchField } from "../ui/SearchField";
import { frequencyOrder, searchQuery, visibleEntries } from "./derive";

/** Options the palette draws at most; more matches are told as a count under them. */
export const PALETTE_LIMIT = 50;
/** Options drawn when it opens (more than its list shows); the rest up to the limit follow. */
const FIRST_DRAWN = 12;

/** The line under a cut list: how many more entries match. */
export function moreMatchesText(more: number): string {
  return `还有 ${more} 个匹配的入口，继续输入以缩小范围`;
}

export interface QuickRunPaletteProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

/**
 * The entries a palette query offers: those whose name, path or arguments
 * contain it (the header search's matching), most used first.
 */
export function quickRunMatches(entries: readonly Entry[], text: string): Entry[] {
  return visibleEntries(frequencyOrder(entries), null, searchQuery(text));
}

const paletteOrders = new WeakMap<readonly Entry[], Entry[]>();

/** The catalogue's entries most used first, worked out once per entries array. */
function orderedForPalette(entries: readonly Entry[]): Entry[] {
  let ordered = paletteOrders.get(entries);
  if (!ordered) {
    ordered = frequencyOrder(entries);
    paletteOrders.set(entries, ordered);
  }
  return ordered;
}

/**
 * Ctrl+K: type to find an entry, arrows to choose, Enter to run it as a
 * press on its card would (its run log opens), Escape to close.
 */
export function QuickRunPalette({ open, onOpenChange }: QuickRunPaletteProps) {
  return (
    <QuickDialog
      open={open}
      onOpenChange={onOpenChange}
      title="快速运行"
      description="输入名称、路径或参数查找入口，回车运行。"
      className="max-w-xl"
    >
      {/* Mounted while open only, so every opening starts with an empty query. */}
      <QuickRunBody onOpenChange={onOpenChange} />
    </QuickDialog>
  );
}

/** `first` until the frame that first shows the caller has been drawn, `value` from then on. */
function useAfterFirstFrame<T>(value: T, first: T): T {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    let timer = 0;
    // A frame's callbacks run before it is drawn; a task queued from one runs after.
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => setDrawn(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  return drawn ? value : first;
}

function QuickRunBody({ onOpenChange }: Pick<QuickRunPaletteProps, "onOpenChange">) {
  const entries = useLauncherStore((state) => state.entries);
  const groups = useLauncherStore((state) => state.groups);
  const [text, setText] = useState("");
  const [active, setActive] = useState(0);
  // Ordered once per catalogue, not at every opening; each query only filters (which keeps the order).
  const ordered = useMemo(() => orderedForPalette(entries), [entries]);
  const found = useMemo(() => visibleEntries(ordered, null, searchQuery(text)), [ordered, text]);
  const limit = useAfterFirstFrame(PALETTE_LIMIT, FIRST_DRAWN);
  const matches = useMemo(() => found.slice(0, limit), [found, limit]);
  const groupById = useMemo(() => new Map(groups.map((group) => [group.id, group])), [groups]);
  const listId = useId();
  const optionId = (entryId: number) => `${listId}-${entryId}`;
  const current = matches[Math.min(active, matches.length - 1)];

  const run = (entry: Entry) => {
    onOpenChange(false);
    const store = useLauncherStore.getState();
    // As on its card: a running entry is not started again; its log is shown.
    if (isRunPending(store, entry.id)) store.selectLog(entry.id);
    else void store.requestRun(entry.id);
  };

  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const last = matches.length - 1;
    const moves: Record<string, () => number> = {
      ArrowDown: () => (active >= last ? 0 : active + 1),
      ArrowUp: () => (active <= 0 ? last : active - 1),
      Home: () => 0,
      End: () => last,
    };
    const move = moves[event.key];
    if (move && matches.length > 0 && (event.key.startsWith("Arrow") || event.ctrlKey)) {
      event.preventDefault();
      const next = move();
      setActive(next);
      document.getElementById(optionId(matches[next]!.id))?.scrollIntoView({ block: "nearest" });
    } else if (event.key === "Enter") {
      event.preventDefault();
      if (current) run(current);
    }
  };

  return (
    <DialogBody className="flex flex-col gap-3">
      <SearchField
        autoFocus
        autoComplete="off"
        spellCheck={false}
        role="combobox"
        aria-label="查找入口"
        aria-expanded="true"
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={current ? optionId(current.id) : undefined}
        placeholder="搜索名称、路径或参数"
        value={text}
        onValueChange={(value) => {
          setText(value);
          setActive(0);
        }}
        onKeyDown={keyDown}
      />
      <ul
        id={listId}
        role="listbox"
        aria-label="入口"
        className={cn(
          "max-h-[min(360px,40vh)] min-h-0 overflow-y-auto rounded-xl border border-slate-200 bg-slate-50/70 p-1.5",
          "dark:border-slate-700 dark:bg-slate-900/40",
        )}
      >
        {matches.length === 0 ? (
          <li role="presentation" className="flex h-20 items-center justify-center text-sm text-ink-muted dark:text-ink-muted-dark">
            没有匹配的入口
          </li>
        ) : (
          matches.map((entry, index) => (
            <QuickRunOption
              // By place: a new query fills the rows already drawn instead of drawing new ones.
              key={index}
              id={optionId(entry.id)}
              entry={entry}
              group={groupById.get(entry.groupId)}
              selected={entry === current}
              onPick={() => run(entry)}
              onHover={() => setActive(index)}
            />
          ))
        )}
        {limit === PALETTE_LIMIT && found.length > matches.length ? (
          <li role="presentation" className="px-2.5 py-2 text-center text-xs text-ink-muted dark:text-ink-muted-dark">
            {moreMatchesText(found.length - matches.length)}
          </li>
        ) : null}
      </ul>
    </DialogBody>
  );
}

interface QuickRunOptionProps {
  id: string;
  entry: Entry;
  group: Group | undefined;
  selected: boolean;
  onPick(): void;
  onHover(): void;
}

function QuickRunOption({ id, entry, group, selected, onPick, onHover }: QuickRunOptionProps) {
  return (
    <li
      id={id}
      role="option"
      aria-label={entry.name}
      aria-selected={selected}
      // The pointer must not take focus from the query field.
      onMouseDown={(event) => event.preventDefault()}
      onMouseMove={selected ? undefined : onHover}
      onClick={onPick}
      className={cn(
        "flex h-12 cursor-pointer items-center gap-3 rounded-lg px-2.5",
        selected ? "bg-sky-50 text-sky-700 dark:bg-sky-500/10 dark:text-sky-300" : "text-slate-700 dark:text-slate-200",
      )}
    >
      <span
        className={cn(
          "flex size-8 shrink-0 items-center justify-center overflow-hidden rounded-lg",
          "bg-slate-100 text-slate-700 dark:bg-slate-800 dark:text-slate-300",
        )}
      >
        <IconGlyph icon={entry.icon} place="sidebar" />
      </span>
      <span className="min-w-0 flex-1">
        <CutText text={entry.name} className="block text-sm font-medium" />
        <span
          className={cn(
            "block truncate font-mono text-[11px]",
            // On the chosen row the row's own colour; elsewhere the muted text.
            selected ? "text-current" : "text-ink-muted dark:text-ink-muted-dark",
          )}
        >
          {entry.scriptPath}
          {entry.arguments ? ` ${entry.arguments}` : ""}
        </span>
      </span>
      {group ? <CutText text={group.name} className="max-w-28 shrink-0 text-xs text-ink-muted dark:text-ink-muted-dark" /> : null}
      {selected ? <CornerDownLeft className="size-4 shrink-0" aria-hidden="true" /> : null}
    </li>
  );
}
