// Drag-and-drop reordering shared by the sidebar's groups and the entry grids
// (@dnd-kit): the sensors, the item binding and the reorder a drop asks for.
import {
  KeyboardSensor,
  PointerSensor,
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

/** The pointer (past the activation distance) and the keyboard (space, arrows) drag. */
export function useSortSensors() {
  return useSensors(useSensor(PointerSensor, POINTER_OPTIONS), useSensor(KeyboardSensor, KEYBOARD_OPTIONS));
}

/** What a sortable item hands to its element and to its drag handle. */
export interface SortableBinding {
  setNodeRef: (node: HTMLElement | null) => void;
  setHandleRef: (node: HTMLElement | null) => void;
  attributes: DraggableAttributes;
  listeners: DraggableSyntheticListeners;
  style: CSSProperties;
  dragging: boolean;
}

/**
 * Binds an item of the surrounding sortable list, dragged by the element given setHandleRef.
 * The binding stays the same object while nothing of it changes: the list's
 * context changes whenever an item comes or goes, and an item drawn with a
 * binding that did not change can skip its drawing.
 */
export function useSortableItem(id: number): SortableBinding {
  const { setNodeRef, setActivatorNodeRef, attributes, listeners, transform, transition, isDragging } = useSortable({
    id,
  });
  const translate = CSS.Translate.toString(transform);
  return useMemo(
    () => ({
      setNodeRef,
      setHandleRef: setActivatorNodeRef,
      attributes,
      listeners,
      style: { transform: translate, transition },
      dragging: isDragging,
    }),
    [setNodeRef, setActivatorNodeRef, attributes, listeners, translate, transition, isDragging],
  );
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
