import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { Ellipsis, GripVertical, Pencil, Trash2 } from "lucide-react";
import type { Group } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { IconGlyph } from "../icons";
import { Menu, MenuContent, MenuItem, MenuTrigger } from "../ui/Menu";
import { NAV_IDLE, NAV_SELECTED } from "./navStyles";

export interface GroupNavItemProps {
  group: Group;
  selected: boolean;
  /** The group's entries in the store, never filtered by the search. */
  count: number;
  onSelect: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

/** One group's row in the sidebar; dragged by its handle to reorder the groups. */
export function GroupNavItem({ group, selected, count, onSelect, onEdit, onDelete }: GroupNavItemProps) {
  const { setNodeRef, setActivatorNodeRef, attributes, listeners, transform, transition, isDragging } = useSortable({
    id: group.id,
  });

  return (
    <li
      ref={setNodeRef}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      className={cn(
        "group/row relative flex items-center rounded-xl pr-1 transition-colors",
        selected ? NAV_SELECTED : NAV_IDLE,
        isDragging && "z-10 opacity-60",
      )}
    >
      <button
        type="button"
        onClick={onSelect}
        aria-label={group.name}
        aria-current={selected ? "true" : undefined}
        className={cn(
          "flex h-9 min-w-0 flex-1 items-center gap-1.5 rounded-xl pr-1.5 pl-1 text-left text-sm outline-none",
          "focus-visible:ring-2 focus-visible:ring-sky-500/40",
        )}
      >
        {/* The drag handle sits inside the row's button; a click on it without moving still selects the group. */}
        <span
          ref={setActivatorNodeRef}
          {...attributes}
          {...listeners}
          aria-label="拖动排序"
          className={cn(
            "inline-flex size-5 shrink-0 cursor-grab touch-none items-center justify-center rounded text-slate-400 opacity-0",
            "outline-none group-hover/row:opacity-100 focus-visible:opacity-100 focus-visible:ring-2 focus-visible:ring-sky-500/40",
            isDragging && "opacity-100",
          )}
        >
          <GripVertical className="size-3.5" aria-hidden="true" />
        </span>
        <IconGlyph
          icon={group.icon}
          fallback="Folder"
          place="sidebar"
          className={cn(selected && "text-sky-600 dark:text-sky-400")}
        />
        <span className="min-w-0 flex-1 truncate">{group.name}</span>
        <span className="shrink-0 text-xs font-normal text-slate-400 tabular-nums dark:text-slate-500">{count}</span>
      </button>
      <Menu>
        <MenuTrigger asChild>
          <button
            type="button"
            aria-label={`分组操作：${group.name}`}
            className={cn(
              "inline-flex size-7 shrink-0 items-center justify-center rounded-lg text-slate-400 opacity-0 outline-none",
              "group-hover/row:opacity-100 focus-visible:opacity-100 data-[state=open]:opacity-100",
              "hover:bg-slate-200/70 hover:text-slate-700 focus-visible:ring-2 focus-visible:ring-sky-500/40",
              "dark:hover:bg-slate-700 dark:hover:text-slate-200",
            )}
          >
            <Ellipsis className="size-4" aria-hidden="true" />
          </button>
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
}
