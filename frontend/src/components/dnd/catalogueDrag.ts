// The catalogue's one drag context: groups are reordered in the sidebar,
// entries in their grid, and an entry dropped on a sidebar group moves there.
// Which drop targets a dragged item has, found by the pointer and by the
// keyboard alike.
import {
  closestCenter,
  type Active,
  type ClientRect,
  type CollisionDetection,
  type DroppableContainer,
  type KeyboardCoordinateGetter,
  type KeyboardSensorOptions,
} from "@dnd-kit/core";
import { sortableKeyboardCoordinates } from "@dnd-kit/sortable";
import { dragItemOf, listOf } from "./sortable";

/**
 * Whether `target` can take the dragged item: a group takes a group (the
 * order) and an entry (the move); an entry takes an entry of its own grid.
 */
export function takesDrop(active: Active, target: DroppableContainer): boolean {
  const dragged = dragItemOf(active);
  const onto = dragItemOf(target);
  if (!dragged || !onto) return false;
  if (onto.kind === "group") return dragged.kind === "group" || dragged.kind === "entry";
  return dragged.kind === "entry" && onto.kind === "entry" && listOf(target) === listOf(active);
}

const contains = (rect: ClientRect, x: number, y: number) =>
  x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;

/**
 * The drop target under a dragged item. An entry held over a group (the
 * pointer on the group's row, or, from the keyboard, the item's corner
 * there) is dropped on that group; else the nearest target it can take.
 */
export const catalogueCollisions: CollisionDetection = (args) => {
  const targets = args.droppableContainers.filter((container) => takesDrop(args.active, container));
  if (dragItemOf(args.active)?.kind === "entry") {
    const point = args.pointerCoordinates ?? { x: args.collisionRect.left + 1, y: args.collisionRect.top + 1 };
    const group = targets.find((container) => {
      const rect = dragItemOf(container)?.kind === "group" ? args.droppableRects.get(container.id) : undefined;
      return rect !== undefined && contains(rect, point.x, point.y);
    });
    if (group) return [{ id: group.id, data: { droppableContainer: group, value: 0 } }];
    return closestCenter({
      ...args,
      droppableContainers: targets.filter((container) => dragItemOf(container)?.kind === "entry"),
    });
  }
  return closestCenter({ ...args, droppableContainers: targets });
};

/**
 * The arrows move a dragged item to the next target it can take in that
 * direction (sortable's rule, over those targets only): from a grid's first
 * column, left reaches the sidebar's groups.
 */
export const catalogueKeyboardCoordinates: KeyboardCoordinateGetter = (event, args) => {
  const { active, droppableContainers } = args.context;
  if (!active) return sortableKeyboardCoordinates(event, args);
  const taking = droppableContainers.getEnabled().filter((container) => takesDrop(active, container));
  const only = {
    getEnabled: () => taking,
    get: (id: Parameters<typeof droppableContainers.get>[0]) => droppableContainers.get(id),
  } as unknown as typeof droppableContainers;
  return sortableKeyboardCoordinates(event, { ...args, context: { ...args.context, droppableContainers: only } });
};

/** The keyboard sensor's options for the catalogue (a constant: see useSortSensors). */
export const CATALOGUE_KEYBOARD_OPTIONS: KeyboardSensorOptions = { coordinateGetter: catalogueKeyboardCoordinates };
