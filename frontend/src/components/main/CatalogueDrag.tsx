import { DndContext, DragOverlay, type Active, type Announcements, type DragEndEvent, type Over } from "@dnd-kit/core";
import { useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { Entry, Group } from "../../bridge/types";
import { useLauncherStore } from "../../store/launcherStore";
import { entryDropRequest } from "../cards/EntryGrid";
import { EntryCardPreview } from "../cards/EntryCard";
import { catalogueCollisions, CATALOGUE_KEYBOARD_OPTIONS } from "../dnd/catalogueDrag";
import { dragItemOf, movedIds, useSortSensors } from "../dnd/sortable";
import { focusIsLost } from "../ui/focusReturn";

/** What a drop asks of the store. */
export type DropAction =
  | { type: "reorderGroups"; ids: number[] }
  | { type: "reorderEntries"; groupId: number; ids: number[] }
  | { type: "moveEntry"; id: number; groupId: number };

type Dropped = Pick<Active, "data"> | Pick<Over, "data"> | null | undefined;

/** The ids of the sortable list a dropped item belongs to, in its order (dnd-kit keeps them in its data). */
function listIds(node: Dropped): number[] {
  const items = (node?.data.current?.sortable as { items?: unknown[] } | undefined)?.items ?? [];
  return items.map((id) => Number(String(id).split(":")[1]));
}

/**
 * What dropping `active` on `over` asks for: a group on a group reorders the
 * groups, an entry on an entry of its grid reorders that group's entries, an
 * entry on another group than its own moves it there. Null: nothing.
 */
export function dropAction(
  active: Dropped,
  over: Dropped,
  groups: readonly Group[],
  entries: readonly Entry[],
): DropAction | null {
  const dragged = dragItemOf(active);
  const target = dragItemOf(over);
  if (!dragged || !target) return null;
  if (dragged.kind === "group" && target.kind === "group") {
    const ids = movedIds(
      groups.map((group) => group.id),
      dragged.id,
      target.id,
    );
    return ids ? { type: "reorderGroups", ids } : null;
  }
  if (dragged.kind !== "entry") return null;
  const entry = entries.find((candidate) => candidate.id === dragged.id);
  if (!entry) return null;
  if (target.kind === "group") {
    return target.id !== entry.groupId && groups.some((group) => group.id === target.id)
      ? { type: "moveEntry", id: entry.id, groupId: target.id }
      : null;
  }
  if (target.kind !== "entry") return null;
  const grid = listIds(active)
    .map((id) => entries.find((candidate) => candidate.id === id))
    .filter((candidate): candidate is Entry => candidate !== undefined);
  const request = entryDropRequest(grid, dragged.id, target.id);
  return request ? { type: "reorderEntries", ...request } : null;
}

// Spoken while an item is dragged by the keyboard (and by the pointer), by the items' names.
const INSTRUCTIONS = {
  draggable: "按空格键拿起。拿起后用方向键移动，再按空格键放下，按 Esc 取消；入口卡片向左可移到侧栏的分组。",
};

function nameOf(node: Dropped): string {
  const item = dragItemOf(node);
  if (!item) return "";
  const state = useLauncherStore.getState();
  const list: readonly { id: number; name: string }[] = item.kind === "group" ? state.groups : state.entries;
  return list.find((record) => record.id === item.id)?.name ?? "";
}

const onGroup = (active: Dropped, over: Dropped) =>
  dragItemOf(active)?.kind === "entry" && dragItemOf(over)?.kind === "group";

const ANNOUNCEMENTS: Announcements = {
  onDragStart: ({ active }) => `已拿起“${nameOf(active)}”。`,
  onDragOver: ({ active, over }) =>
    !over
      ? `“${nameOf(active)}”不在可放下的位置。`
      : onGroup(active, over)
        ? `放下后移到分组“${nameOf(over)}”。`
        : `“${nameOf(active)}”在“${nameOf(over)}”的位置。`,
  onDragEnd: ({ active, over }) =>
    !over
      ? `已放下“${nameOf(active)}”，位置不变。`
      : onGroup(active, over)
        ? `已把“${nameOf(active)}”移到分组“${nameOf(over)}”。`
        : `已把“${nameOf(active)}”放在“${nameOf(over)}”的位置。`,
  onDragCancel: ({ active }) => `已取消拖动“${nameOf(active)}”。`,
};

/**
 * The main window's one drag context, around the sidebar and the cards:
 * groups are reordered, entries reordered in their grid or dropped on a
 * sidebar group to move there. A dragged card is drawn above the page (it
 * leaves its scrolling grid for the sidebar). Moved by the keyboard, the
 * entry keeps the focus where it goes: its card when that is shown, else
 * the group's row.
 */
export function CatalogueDrag({ children }: { children: ReactNode }) {
  const sensors = useSortSensors(CATALOGUE_KEYBOARD_OPTIONS);
  const [held, setHeld] = useState<Entry | null>(null);

  const start = ({ active }: { active: Active }) => {
    const item = dragItemOf(active);
    const entries = useLauncherStore.getState().entries;
    setHeld(item?.kind === "entry" ? (entries.find((entry) => entry.id === item.id) ?? null) : null);
  };

  const drop = ({ active, over, activatorEvent }: DragEndEvent) => {
    setHeld(null);
    const state = useLauncherStore.getState();
    const action = dropAction(active, over, state.groups, state.entries);
    if (!action) return;
    if (action.type === "reorderGroups") void state.reorderGroups(action.ids);
    else if (action.type === "reorderEntries") void state.reorderEntries(action.groupId, action.ids);
    else {
      const byKeyboard = activatorEvent instanceof KeyboardEvent;
      // A refused move changes nothing and shows nothing, as from the card's menu.
      void state.moveEntry(action.id, action.groupId).then(
        () => {
          if (byKeyboard) focusMoved(action.id, action.groupId);
        },
        () => undefined,
      );
    }
  };

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={catalogueCollisions}
      accessibility={{ announcements: ANNOUNCEMENTS, screenReaderInstructions: INSTRUCTIONS }}
      onDragStart={start}
      onDragEnd={drop}
      onDragCancel={() => setHeld(null)}
    >
      {children}
      {createPortal(
        <DragOverlay dropAnimation={null} zIndex={30}>
          {held ? <EntryCardPreview entry={held} /> : null}
        </DragOverlay>,
        document.body,
      )}
    </DndContext>
  );
}

/**
 * After a move by the keyboard, once it is drawn: focus on the moved card,
 * else on the group's row; unless the focus is somewhere already (it went
 * with the card that left, or stayed with its handle).
 */
function focusMoved(entryId: number, groupId: number): void {
  requestAnimationFrame(() => {
    if (!focusIsLost()) return;
    const target =
      document.querySelector<HTMLElement>(`[data-entry-card][data-entry-id="${entryId}"]`) ??
      document.querySelector<HTMLElement>(`nav [data-group-id="${groupId}"]`);
    target?.focus();
  });
}
