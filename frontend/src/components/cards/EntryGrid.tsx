import { rectSortingStrategy, SortableContext } from "@dnd-kit/sortable";
import { useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import type { Entry, Group } from "../../bridge/types";
import { useLauncherStore } from "../../store/launcherStore";
import { selectRunStates } from "../../store/runs";
import { dragIds, movedIds } from "../dnd/sortable";
import { layoutOf, useCardWindow, type EntryView } from "./cardWindow";
import { commandColumns } from "./commandLine";
import { EntryCard } from "./EntryCard";
import { EntryRow } from "./EntryRow";

export interface EntryGridProps {
  /** The cards to show, in display order. */
  entries: readonly Entry[];
  /** All groups, for the hover label and the move menu. */
  groups: readonly Group[];
  onEdit: (entry: Entry) => void;
  onDelete: (entry: Entry) => void;
  /** Cards can be reordered by dragging their handle (within this grid only). */
  sortable?: boolean;
  /** A card shows its group's name above itself while hovered. */
  showGroupOnHover?: boolean;
  /** Cards in a grid, or one row per entry (never sortable). */
  view?: EntryView;
}

/** The sidebar's width and the content area's side spacing: what the window's width leaves a grid. */
const OUTSIDE_GRID = 244 + 2 * 32;

/**
 * The command line's columns for a grid of this view (commandColumns), from
 * its width: estimated from the window's before it is measured (the same
 * answer but for a scroll bar), then followed as it changes size.
 */
function useCommandColumns(gridRef: RefObject<HTMLElement | null>, view: EntryView): number {
  const [columns, setColumns] = useState(() =>
    commandColumns(view, typeof window === "undefined" ? 0 : window.innerWidth - OUTSIDE_GRID),
  );
  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (!grid || typeof ResizeObserver !== "function") return undefined;
    const observer = new ResizeObserver(() => {
      if (grid.clientWidth > 0) setColumns(commandColumns(view, grid.clientWidth));
    });
    observer.observe(grid);
    return () => observer.disconnect();
  }, [gridRef, view]);
  return columns;
}

/**
 * The reorder a drop asks for: the group of the first entry and the shown ids
 * in their new order; null when the drop changes nothing.
 */
export function entryDropRequest(
  entries: readonly Entry[],
  activeId: unknown,
  overId: unknown,
): { groupId: number; ids: number[] } | null {
  const first = entries[0];
  if (!first) return null;
  const ids = movedIds(
    entries.map((entry) => entry.id),
    activeId,
    overId,
  );
  return ids ? { groupId: first.groupId, ids } : null;
}

/**
 * Entry cards in a responsive grid, or rows in a list, drawn only where on
 * screen (see cardWindow); each sortable grid of cards is a list of its own in
 * the main window's drag context: its cards are reordered within it or dropped
 * on a sidebar group.
 */
export function EntryGrid({
  entries,
  groups,
  onEdit,
  onDelete,
  sortable = true,
  showGroupOnHover = false,
  view = "cards",
}: EntryGridProps) {
  const runStates = useLauncherStore(selectRunStates);
  // The same array while the entries stay: a new one would draw every sortable card again.
  const ids = useMemo(
    () =>
      dragIds(
        "entry",
        entries.map((entry) => entry.id),
      ),
    [entries],
  );

  const gridRef = useRef<HTMLDivElement>(null);
  const { window: shown, style } = useCardWindow(gridRef, entries.length, layoutOf(view));
  const columns = useCommandColumns(gridRef, view);

  if (view === "list") {
    return (
      // gap-1.5: ROW_GAP.
      <div ref={gridRef} style={style} role="list" className="grid grid-cols-1 gap-1.5">
        {entries.slice(shown.start, shown.end).map((entry) => (
          <EntryRow
            key={entry.id}
            entry={entry}
            groups={groups}
            runState={runStates[entry.id]}
            commandColumns={columns}
            onEdit={onEdit}
            onDelete={onDelete}
          />
        ))}
      </div>
    );
  }

  const cards = (
    <div
      ref={gridRef}
      style={style}
      className="grid grid-cols-[repeat(auto-fill,minmax(220px,1fr))] gap-4"
    >
      {entries.slice(shown.start, shown.end).map((entry) => (
        <EntryCard
          key={entry.id}
          entry={entry}
          groups={groups}
          runState={runStates[entry.id]}
          sortable={sortable}
          showGroupOnHover={showGroupOnHover}
          commandColumns={columns}
          onEdit={onEdit}
          onDelete={onDelete}
        />
      ))}
    </div>
  );
  if (!sortable) return cards;

  // A list of the main window's drag context (CatalogueDrag), which applies the drop.
  return (
    <SortableContext items={ids} strategy={rectSortingStrategy}>
      {cards}
    </SortableContext>
  );
}
