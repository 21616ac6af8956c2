export { EntryCard, UNGROUPED_NAME, type EntryCardProps } from "./EntryCard";
export { DRAG_ACTIVATION_DISTANCE, EntryGrid, entryDropRequest, type EntryGridProps } from "./EntryGrid";
export { StatusBadge, type StatusBadgeProps } from "./StatusBadge";
