import { Ellipsis, GripVertical, Pencil, Trash2 } from "lucide-react";
import { memo, useState, type KeyboardEvent } from "react";
import type { Group } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { useSortableItem } from "../dnd/sortable";
import { IconGlyph } from "../icons/IconGlyph";
import { Button, focusRing } from "../ui/Button";
import { CutText } from "../ui/CutText";
import { isMenuKey, Menu, MenuContent, MenuItem, MenuTrigger } from "../ui/Menu";
import { NAV_IDLE, NAV_SELECTED } from "./navStyles";

export interface GroupNavItemProps {
  group: Group;
  selected: boolean;
  /** The group's entries in the store, never filtered by the search. */
  count: number;
  onSelect: (groupId: number) => void;
  onEdit: (group: Group) => void;
  onDelete: (group: Group) => void;
}

/**
 * One group's row in the sidebar; dragged by its handle to reorder the
 * groups, and the place to drop an entry's card to move the entry here.
 * Drawn again only when its own props change (the callbacks take the group).
 */
export const GroupNavItem = memo(function GroupNavItem({
  group,
  selected,
  count,
  onSelect: selectGroup,
  onEdit: editGroup,
  onDelete: deleteGroup,
}: GroupNavItemProps) {
  const drag = useSortableItem("group", group.id);
  const onSelect = () => selectGroup(group.id);
  const onEdit = () => editGroup(group);
  const onDelete = () => deleteGroup(group);

  const [menuOpen, setMenuOpen] = useState(false);

  // Shift+F10 or the context-menu key on the row opens its menu: the menu
  // button takes no tab stop of its own.
  const rowKeyDown = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (isMenuKey(event)) {
      event.preventDefault();
      setMenuOpen(true);
    }
  };

  return (
    <li
      ref={drag.setNodeRef}
      style={drag.style}
      className={cn(
        "group/row relative flex items-center rounded-xl pr-1 transition-colors",
        selected ? NAV_SELECTED : NAV_IDLE,
        drag.dragging && "z-10 opacity-60",
        // A card held over the row: dropped, it moves into this group.
        drag.targeted && "bg-sky-50 ring-2 ring-sky-500 dark:bg-sky-500/15 dark:ring-sky-400",
      )}
      data-drop-target={drag.targeted ? "" : undefined}
    >
      {/* The drag handle lies over the row button's start, beside it rather than inside it,
          so that it stays reachable; a click on it without moving still selects the group. */}
      <span
        ref={drag.setHandleRef}
        {...drag.attributes}
        {...drag.listeners}
        aria-label={`拖动排序：${group.name}`}
        onClick={onSelect}
        className={cn(
          "absolute top-1/2 left-1 z-10 inline-flex size-5 -translate-y-1/2 cursor-grab touch-none items-center",
          "justify-center rounded text-slate-400 opacity-0 group-hover/row:opacity-100 focus-visible:opacity-100",
          focusRing,
          drag.dragging && "opacity-100",
        )}
      >
        <GripVertical className="size-3.5" aria-hidden="true" />
      </span>
      <button
        type="button"
        onClick={onSelect}
        onKeyDown={rowKeyDown}
        data-group-id={group.id}
        aria-label={group.name}
        aria-current={selected ? "true" : undefined}
        aria-haspopup="menu"
        aria-keyshortcuts="Shift+F10"
        className={cn(
          "flex h-9 min-w-0 flex-1 items-center gap-1.5 rounded-xl pr-1.5 pl-6 text-left text-sm",
          focusRing,
        )}
      >
        <IconGlyph
          icon={group.icon}
          fallback="Folder"
          place="sidebar"
          className={cn(selected && "text-sky-600 dark:text-sky-400")}
        />
        <CutText text={group.name} className="min-w-0 flex-1" />
        <span className="shrink-0 text-xs font-normal tabular-nums text-ink-muted dark:text-ink-muted-dark">{count}</span>
      </button>
      <Menu open={menuOpen} onOpenChange={setMenuOpen}>
        <MenuTrigger asChild>
          <Button
            type="button"
            variant="quiet"
            size="icon"
            tabIndex={-1}
            aria-label={`分组操作：${group.name}`}
            className={cn(
              "size-7 opacity-0 hover:bg-slate-200/70",
              "group-hover/row:opacity-100 group-focus-within/row:opacity-100 data-[state=open]:opacity-100",
            )}
          >
            <Ellipsis className="size-4" aria-hidden="true" />
          </Button>
        </MenuTrigger>
        <MenuContent>
          <MenuItem onSelect={onEdit}>
            <Pencil aria-hidden="true" />
            编辑分组
          </MenuItem>
          <MenuItem danger onSelect={onDelete}>
            <Trash2 aria-hidden="true" />
            删除分组
          </MenuItem>
        </MenuContent>
      </Menu>
    </li>
  );
});
