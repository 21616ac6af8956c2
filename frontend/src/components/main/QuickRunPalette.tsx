import { CornerDownLeft } from "lucide-react";
import { useId, useMemo, useState, type KeyboardEvent } from "react";
import type { Entry, Group } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { useLauncherStore } from "../../store/launcherStore";
import { isRunPending } from "../../store/runs";
import { IconGlyph } from "../icons/IconGlyph";
import { CutText } from "../ui/CutText";
import { Dialog, DialogBody, DialogFrame } from "../ui/DialogFrame";
import { SearchField } from "../ui/SearchField";
import { frequencyOrder, searchQuery, visibleEntries } from "./derive";

export interface QuickRunPaletteProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

/** Whether a key press is the palette's shortcut, Ctrl+K. */
export function isQuickRunShortcut(event: Pick<globalThis.KeyboardEvent, "key" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">) {
  return event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey && event.key.toLowerCase() === "k";
}

/**
 * The entries a palette query offers: those whose name, path or arguments
 * contain it (the header search's matching), most used first.
 */
export function quickRunMatches(entries: readonly Entry[], text: string): Entry[] {
  return frequencyOrder(visibleEntries(entries, null, searchQuery(text)));
}

/**
 * Ctrl+K: type to find an entry, arrows to choose, Enter to run it as a
 * press on its card would (its run log opens), Escape to close.
 */
export function QuickRunPalette({ open, onOpenChange }: QuickRunPaletteProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogFrame title="快速运行" description="输入名称、路径或参数查找入口，回车运行。" className="max-w-xl">
        {/* Mounted while open only, so every opening starts with an empty query. */}
        <QuickRunBody onOpenChange={onOpenChange} />
      </DialogFrame>
    </Dialog>
  );
}

function QuickRunBody({ onOpenChange }: Pick<QuickRunPaletteProps, "onOpenChange">) {
  const entries = useLauncherStore((state) => state.entries);
  const groups = useLauncherStore((state) => state.groups);
  const [text, setText] = useState("");
  const [active, setActive] = useState(0);
  const matches = useMemo(() => quickRunMatches(entries, text), [entries, text]);
  const listId = useId();
  const optionId = (entryId: number) => `${listId}-${entryId}`;
  const current = matches[Math.min(active, matches.length - 1)];

  const run = (entry: Entry) => {
    onOpenChange(false);
    const store = useLauncherStore.getState();
    // As on its card: a running entry is not started again; its log is shown.
    if (isRunPending(store, entry.id)) store.selectLog(entry.id);
    else void store.executeEntry(entry.id);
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
          <li role="presentation" className="flex h-20 items-center justify-center text-sm text-slate-400">
            没有匹配的入口
          </li>
        ) : (
          matches.map((entry) => (
            <QuickRunOption
              key={entry.id}
              id={optionId(entry.id)}
              entry={entry}
              group={groups.find((group) => group.id === entry.groupId)}
              selected={entry === current}
              onPick={() => run(entry)}
              onHover={() => setActive(matches.indexOf(entry))}
            />
          ))
        )}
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
            // On the chosen row the row's own colour; elsewhere slate-500 (dark slate-400), for 4.5:1.
            selected ? "text-current" : "text-slate-500 dark:text-slate-400",
          )}
        >
          {entry.scriptPath}
          {entry.arguments ? ` ${entry.arguments}` : ""}
        </span>
      </span>
      {group ? <CutText text={group.name} className="max-w-28 shrink-0 text-xs text-slate-400" /> : null}
      {selected ? <CornerDownLeft className="size-4 shrink-0" aria-hidden="true" /> : null}
    </li>
  );
}
