import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { LayoutGrid, Plus } from "lucide-react";
import { memo, useMemo } from "react";
import type { Entry, Group } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { useLauncherStore } from "../../store/launcherStore";
import { AppearanceMenu } from "../../theme/AppearanceMenu";
import { dragIds } from "../dnd/sortable";
import { Button, focusRing } from "../ui/Button";
import { CatalogueMenu } from "./CatalogueMenu";
import { entryCounts } from "./derive";
import { GroupNavItem } from "./GroupNavItem";
import { NAV_IDLE, NAV_SELECTED } from "./navStyles";

export interface SidebarProps {
  groups: readonly Group[];
  entries: readonly Entry[];
  selectedGroupId: number | null;
  onSelect: (groupId: number | null) => void;
  onCreateGroup: () => void;
  onEditGroup: (group: Group) => void;
  onDeleteGroup: (group: Group) => void;
}

/**
 * The left column: brand, "全部入口", the reorderable group list (where a card
 * dropped on a group moves its entry there) and the footer.
 */
export const Sidebar = memo(function Sidebar({
  groups,
  entries,
  selectedGroupId,
  onSelect,
  onCreateGroup,
  onEditGroup,
  onDeleteGroup,
}: SidebarProps) {
  // Until the first catalogue comes there is no count to show.
  const loading = useLauncherStore((state) => state.loading);
  const counts = useMemo(() => entryCounts(entries), [entries]);
  // The same array while the groups stay: a new one would draw every sortable row again.
  const groupIds = useMemo(
    () =>
      dragIds(
        "group",
        groups.map((group) => group.id),
      ),
    [groups],
  );

  const allSelected = selectedGroupId === null;

  return (
    <aside
      className={cn(
        "flex w-[244px] shrink-0 flex-col border-r border-slate-300 bg-surface-sidebar transition-colors",
        "dark:border-white/4 dark:bg-surface-sidebar-dark",
      )}
    >
      <div className="flex items-center gap-3 px-5 pt-5 pb-5 mac:pt-[54px]">
        <img src="/talvane-logo.png" alt="" className="size-9 shrink-0" draggable={false} />
        <div className="min-w-0">
          <div className="truncate text-sm font-semibold">Talvane</div>
          <div className="truncate text-[11px] text-ink-muted dark:text-ink-muted-dark">本地脚本工作台</div>
        </div>
      </div>

      <nav aria-label="分组导航" className="flex min-h-0 flex-1 flex-col px-3">
        <button
          type="button"
          aria-label="全部入口"
          aria-current={allSelected ? "true" : undefined}
          onClick={() => onSelect(null)}
          className={cn(
            "flex h-9 shrink-0 items-center gap-2.5 rounded-xl pr-[38px] pl-3 text-sm transition-colors",
            focusRing,
            allSelected ? NAV_SELECTED : NAV_IDLE,
          )}
        >
          <LayoutGrid
            className={cn("size-4 shrink-0", allSelected && "text-sky-600 dark:text-sky-400")}
            aria-hidden="true"
          />
          <span className="flex-1 text-left">全部入口</span>
          <span className="text-xs tabular-nums text-ink-muted dark:text-ink-muted-dark">
            {loading ? "…" : entries.length}
          </span>
        </button>

        <div className="mt-5 mb-0.5 flex shrink-0 items-center justify-between pr-1 pl-3">
          <span className="text-[10px] font-semibold tracking-[0.18em] uppercase text-ink-muted dark:text-ink-muted-dark">
            分组
          </span>
          <Button
            type="button"
            variant="quiet"
            size="icon"
            title="新增分组"
            aria-label="新增分组"
            onClick={onCreateGroup}
            className="size-6 rounded-md hover:bg-white/60 dark:hover:bg-white/6"
          >
            <Plus className="size-3.5" aria-hidden="true" />
          </Button>
        </div>

        {/* In the main window's drag context (CatalogueDrag), with the entry cards. */}
        <SortableContext items={groupIds} strategy={verticalListSortingStrategy}>
            <ul aria-label="分组" className="-mx-1 min-h-0 flex-1 space-y-0.5 overflow-y-auto px-1 pt-1 pb-2">
              {groups.map((group) => (
                <GroupNavItem
                  key={group.id}
                  group={group}
                  selected={group.id === selectedGroupId}
                  count={counts.get(group.id) ?? 0}
                  onSelect={onSelect}
                  onEdit={onEditGroup}
                  onDelete={onDeleteGroup}
                />
              ))}
            </ul>
        </SortableContext>
      </nav>

      <div className="shrink-0 space-y-1 border-t border-slate-300 p-3 dark:border-white/4">
        <div className="flex items-center gap-1">
          <div className="min-w-0 flex-1">
            <AppearanceMenu />
          </div>
          <CatalogueMenu />
        </div>
        <Button type="button" variant="ghost" className="w-full" onClick={onCreateGroup}>
          <Plus className="size-4" aria-hidden="true" />
          新增分组
        </Button>
      </div>
    </aside>
  );
});
