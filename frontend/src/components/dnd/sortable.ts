// Drag-and-drop shared by the sidebar's groups, the entry grids and the
// editors' rows (@dnd-kit): the sensors, the items (their kinds and ids), the
// item binding and the reorder a drop asks for.
import {
  KeyboardSensor,
  PointerSensor,
  type KeyboardSensorOptions,
  useSensor,
  useSensors,
  type DraggableAttributes,
  type DraggableSyntheticListeners,
} from "@dnd-kit/core";
import { sortableKeyboardCoordinates, useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { useMemo, type CSSProperties } from "react";

/** A drag starts only after the pointer has moved this far with the button held. */
export const DRAG_ACTIVATION_DISTANCE = 6;

// The sensors' options are kept once: new options make new sensors, and new
// sensors a new drag context, which draws every sortable item of the list again.
const POINTER_OPTIONS = { activationConstraint: { distance: DRAG_ACTIVATION_DISTANCE } };
const KEYBOARD_OPTIONS = { coordinateGetter: sortableKeyboardCoordinates };

/**
 * The pointer (past the activation distance) and the keyboard (space, arrows) drag.
 * `keyboard` are the keyboard sensor's options, given once (a constant).
 */
export function useSortSensors(keyboard: KeyboardSensorOptions = KEYBOARD_OPTIONS) {
  return useSensors(useSensor(PointerSensor, POINTER_OPTIONS), useSensor(KeyboardSensor, keyboard));
}

/**
 * The kinds of sortable items: the catalogue's groups and entries, which
 * share one drag context (an entry dropped on a group moves there), and an
 * editor's rows.
 */
export type DragKind = "group" | "entry" | "row";

/** What a sortable item is: its kind and its record's id (or its row's key). */
export interface DragItem {
  kind: DragKind;
  id: number;
}

/** An item's id in its drag context: one for each kind and record, since kinds share a context. */
export const dragId = (kind: DragKind, id: number): string => `${kind}:${id}`;

/** The drag ids of a list's items, in the list's order. */
export const dragIds = (kind: DragKind, ids: readonly number[]): string[] => ids.map((id) => dragId(kind, id));

interface WithData {
  data: { current?: Record<string, unknown> | undefined };
}

/** The item a draggable or droppable of a sortable list stands for, or null. */
export function dragItemOf(node: WithData | null | undefined): DragItem | null {
  const item = node?.data.current?.item as Partial<DragItem> | undefined;
  return item && typeof item.id === "number" && typeof item.kind === "string" ? (item as DragItem) : null;
}

/** The sortable list a draggable or droppable belongs to (dnd-kit's container id), or null. */
export function listOf(node: WithData | null | undefined): string | null {
  const sortable = node?.data.current?.sortable as { containerId?: unknown } | undefined;
  return typeof sortable?.containerId === "string" ? sortable.containerId : null;
}

/** What a sortable item hands to its element and to its drag handle. */
export interface SortableBinding {
  setNodeRef: (node: HTMLElement | null) => void;
  setHandleRef: (node: HTMLElement | null) => void;
  attributes: DraggableAttributes;
  listeners: DraggableSyntheticListeners;
  style: CSSProperties;
  dragging: boolean;
  /** An item of another kind is held over this one (an entry over a group). */
  targeted: boolean;
}

/**
 * Binds an item of the surrounding sortable list, dragged by the element given setHandleRef.
 * The binding stays the same object while nothing of it changes: the list's
 * context changes whenever an item comes or goes, and an item drawn with a
 * binding that did not change can skip its drawing.
 */
export function useSortableItem(kind: DragKind, id: number): SortableBinding {
  const data = useMemo(() => ({ item: { kind, id } }), [kind, id]);
  const { setNodeRef, setActivatorNodeRef, attributes, listeners, transform, transition, isDragging, isOver, active } =
    useSortable({ id: dragId(kind, id), data });
  const translate = CSS.Translate.toString(transform);
  const targeted = isOver && active !== null && dragItemOf(active)?.kind !== kind;
  return useMemo(
    () => ({
      setNodeRef,
      setHandleRef: setActivatorNodeRef,
      attributes,
      listeners,
      style: { transform: translate, transition },
      dragging: isDragging,
      targeted,
    }),
    [setNodeRef, setActivatorNodeRef, attributes, listeners, translate, transition, isDragging, targeted],
  );
}

/**
 * The ids of a list of items of one kind after moving the dragged item to
 * the place of the item it was dropped on; null when nothing is to change
 * (see movedIds) or either is not of that kind.
 */
export function movedItemIds(
  ids: readonly number[],
  kind: DragKind,
  active: WithData | null | undefined,
  over: WithData | null | undefined,
): number[] | null {
  const dragged = dragItemOf(active);
  const target = dragItemOf(over);
  if (dragged?.kind !== kind || target?.kind !== kind) return null;
  return movedIds(ids, dragged.id, target.id);
}

/**
 * The ids of list after moving the item with activeId to the place of the
 * item with overId; null when nothing is to change (no target, the item
 * itself, or an id not in the list).
 */
export function movedIds(ids: readonly number[], activeId: unknown, overId: unknown): number[] | null {
  if (overId === null || overId === undefined || activeId === overId) return null;
  const from = ids.indexOf(activeId as number);
  const to = ids.indexOf(overId as number);
  if (from < 0 || to < 0) return null;
  const next = [...ids];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return next;
}
