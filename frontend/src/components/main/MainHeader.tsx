import { ArrowDownWideNarrow, Plus } from "lucide-react";
import type { RefObject } from "react";
import { cn } from "../../lib/cn";
import { Button } from "../ui/Button";
import { CutText } from "../ui/CutText";
import { SearchField, toolbarFieldColours } from "../ui/SearchField";
import { Select } from "../ui/Select";
import type { EntryView, SortMode } from "./derive";
import { StopAllButton } from "./StopAll";
import { ViewSwitch } from "./ViewSwitch";

export interface MainHeaderProps {
  title: string;
  visibleCount: number;
  /** The first catalogue has not come yet: no count to show. */
  loading?: boolean;
  /** The sort select shows only while all entries are shown. */
  showSort: boolean;
  sortMode: SortMode;
  onSortModeChange: (mode: SortMode) => void;
  /** Cards or the list; the switch shows always. */
  view: EntryView;
  onViewChange: (view: EntryView) => void;
  searchText: string;
  onSearchTextChange: (text: string) => void;
  canCreateEntry: boolean;
  onCreateEntry: () => void;
  /** The search field, where focus goes once the search is cleared (its own clear button keeps it there). */
  searchRef: RefObject<HTMLInputElement | null>;
}

/**
 * Below this window width a header button shows its glyph only: with 全部终止
 * and the view switch beside the sort and the search, the labels would cut
 * the title at the window's least width (860 px).
 */
export const NARROW_ICON_ONLY = {
  button: "max-[1024px]:w-10 max-[1024px]:px-0",
  label: "max-[1024px]:sr-only",
} as const;

const SORT_OPTIONS = [
  { value: "default", label: "默认排序" },
  { value: "frequency", label: "使用频率" },
] as const;

/** The main column's header: title and count, 全部终止 while runs go, sort, view, search and "新增入口". */
export function MainHeader({
  title,
  visibleCount,
  loading = false,
  showSort,
  sortMode,
  onSortModeChange,
  view,
  onViewChange,
  searchText,
  onSearchTextChange,
  canCreateEntry,
  onCreateEntry,
  searchRef,
}: MainHeaderProps) {
  return (
    <header
      className={cn(
        "flex shrink-0 items-end gap-4 border-b border-slate-300/80 bg-surface-header/95 px-8 pt-3 pb-3",
        "mac:h-[78px] mac:pt-0 mac:pb-3.5",
        "backdrop-blur-sm transition-colors dark:border-slate-700/70 dark:bg-surface-header-dark/95",
      )}
    >
      {/* The title keeps its width while the search field gives way; once the
          controls are down to their least width, a long title is cut instead. */}
      <div className="min-w-0 flex-[1_1_auto]">
        <CutText as="h1" text={title} className="block text-xl font-semibold" />
        <p className="mt-0.5 text-xs text-ink-muted dark:text-ink-muted-dark">{loading ? "…" : `${visibleCount} 个入口`}</p>
      </div>

      {/* No narrower than its parts at their least (the search field's 120 px), so nothing is pushed out.
          It gives way ahead of the title by a factor that leaves the title not even a fraction of a
          pixel to give while the controls can still shrink (flex shrinking is weighted by the widths). */}
      <div className="flex shrink-[100000] items-center gap-2.5">
        <StopAllButton className={cn("shrink-0", NARROW_ICON_ONLY.button)} labelClassName={NARROW_ICON_ONLY.label} />
        {showSort ? (
          <Select
            aria-label="全部入口排序"
            value={sortMode}
            onValueChange={(value) => onSortModeChange(value === "frequency" ? "frequency" : "default")}
            options={SORT_OPTIONS}
            className={cn("h-10 w-36 shrink-0 rounded-xl pr-2.5 pl-9 text-sm", toolbarFieldColours)}
            leading={
              <ArrowDownWideNarrow
                className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-slate-400"
                aria-hidden="true"
              />
            }
          />
        ) : null}
        <ViewSwitch view={view} onViewChange={onViewChange} />

        <SearchField
          ref={searchRef}
          look="toolbar"
          aria-label="搜索名称、路径或参数"
          placeholder="搜索名称、路径或参数"
          value={searchText}
          onValueChange={onSearchTextChange}
          clearLabel="清空搜索"
          className="min-w-[120px] shrink basis-[clamp(160px,22vw,256px)]"
        />

        {/* In a narrow window the glyph alone (NARROW_ICON_ONLY), the label for screen readers and the tooltip. */}
        <Button
          type="button"
          title="新增入口"
          className={cn("shrink-0", NARROW_ICON_ONLY.button)}
          disabled={!canCreateEntry}
          onClick={onCreateEntry}
        >
          <Plus className="size-4" aria-hidden="true" />
          <span className={NARROW_ICON_ONLY.label}>新增入口</span>
        </Button>
      </div>
    </header>
  );
}
