import { rectSortingStrategy, SortableContext } from "@dnd-kit/sortable";
import { useMemo, useRef } from "react";
import type { Entry, Group } from "../../bridge/types";
import { useLauncherStore } from "../../store/launcherStore";
import { selectRunStates } from "../../store/runs";
import { dragIds, movedIds } from "../dnd/sortable";
import { useCardWindow } from "./cardWindow";
import { EntryCard } from "./EntryCard";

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
 * Entry cards in a responsive grid, drawn only where on screen (see
 * cardWindow); each sortable grid is a list of its own in the main window's
 * drag context: its cards are reordered within it or dropped on a sidebar
 * group.
 */
export function EntryGrid({
  entries,
  groups,
  onEdit,
  onDelete,
  sortable = true,
  showGroupOnHover = false,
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
  const { window: shown, style } = useCardWindow(gridRef, entries.length);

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
