import { CircleAlert, LoaderCircle } from "lucide-react";
import { useMemo, useRef } from "react";
import type { Entry, Group } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { layoutOf, type EntryView } from "../cards/cardWindow";
import { EntryGrid } from "../cards/EntryGrid";
import { Button, focusRing } from "../ui/Button";
import { CutText } from "../ui/CutText";
import type { ContentCase, GroupSection } from "./derive";
import { EmptyState } from "./EmptyState";
import { useSectionWindow } from "./sectionWindow";

export interface ContentAreaProps {
  content: ContentCase;
  /** Cards or list rows. */
  view: EntryView;
  loadError: string;
  groups: readonly Group[];
  /** Visible entries in store order. */
  visible: readonly Entry[];
  /** Visible entries in frequency order (used by the frequency view). */
  frequency: readonly Entry[];
  /** Sections of the all-entries view in default order. */
  sections: readonly GroupSection[];
  onReload: () => void;
  onCreateGroup: () => void;
  onCreateEntry: () => void;
  onClearSearch: () => void;
  onSelectGroup: (groupId: number) => void;
  onEditEntry: (entry: Entry) => void;
  onDeleteEntry: (entry: Entry) => void;
}

function CountPill({ count }: { count: number }) {
  return (
    <span
      className={
        "inline-flex h-5 min-w-5 items-center justify-center rounded-full bg-slate-200/80 px-1.5 text-[11px] " +
        "font-medium tabular-nums dark:bg-slate-800 text-ink-muted dark:text-ink-muted-dark"
      }
    >
      {count}
    </span>
  );
}

/** The scrolling area between the header and the log panel; what it shows follows `content`. */
export function ContentArea(props: ContentAreaProps) {
  const { content, groups, view, onEditEntry, onDeleteEntry } = props;

  switch (content) {
    case "loading":
      return (
        <div className="flex h-full items-center justify-center gap-2 text-sm text-ink-muted dark:text-ink-muted-dark">
          <LoaderCircle className="size-4 animate-spin" aria-hidden="true" />
          正在加载本地数据…
        </div>
      );
    case "load-error":
      return (
        <div className="flex h-full flex-col items-center justify-center gap-3 text-center">
          <CircleAlert className="size-8 text-red-600 dark:text-red-400" aria-hidden="true" />
          <p role="alert" className="max-w-md text-sm break-words text-slate-600 dark:text-slate-300">
            {props.loadError}
          </p>
          <Button type="button" variant="secondary" onClick={props.onReload}>
            重新加载
          </Button>
        </div>
      );
    case "no-group":
      return (
        <EmptyState
          kind="folder"
          title="先创建一个分组"
          text="分组用于整理脚本、程序和常用命令。"
          actionLabel="新增分组"
          onAction={props.onCreateGroup}
        />
      );
    case "no-match":
      return (
        <EmptyState
          kind="entry"
          title="没有匹配的入口"
          text="试试搜索其它关键词。"
          actionLabel="清除搜索"
          onAction={props.onClearSearch}
        />
      );
    case "no-entry":
      return (
        <EmptyState
          kind="entry"
          title="这里还没有入口"
          text="添加你的第一个脚本、程序或常用命令。"
          actionLabel="新增入口"
          onAction={props.onCreateEntry}
        />
      );
    case "frequency":
      return (
        <section aria-label="按使用频率">
          <div className="mb-4 flex items-center gap-2 short:mb-2">
            <h2 className="text-sm font-semibold">按使用频率</h2>
            <CountPill count={props.frequency.length} />
          </div>
          <EntryGrid
            entries={props.frequency}
            groups={groups}
            sortable={false}
            showGroupOnHover
            view={view}
            onEdit={onEditEntry}
            onDelete={onDeleteEntry}
          />
        </section>
      );
    case "sections":
      return (
        <SectionList
          sections={props.sections}
          groups={groups}
          view={view}
          onSelectGroup={props.onSelectGroup}
          onEditEntry={onEditEntry}
          onDeleteEntry={onDeleteEntry}
        />
      );
    case "group":
      return (
        <EntryGrid entries={props.visible} groups={groups} view={view} onEdit={onEditEntry} onDelete={onDeleteEntry} />
      );
  }
}

/** One section per group of the all-entries view, drawn only near the visible part (see sectionWindow). */
function SectionList({
  sections,
  groups,
  view,
  onSelectGroup,
  onEditEntry,
  onDeleteEntry,
}: Pick<ContentAreaProps, "sections" | "groups" | "view" | "onSelectGroup" | "onEditEntry" | "onDeleteEntry">) {
  const listRef = useRef<HTMLDivElement>(null);
  const counts = useMemo(() => sections.map((section) => section.entries.length), [sections]);
  const { window: shown, style } = useSectionWindow(listRef, counts, layoutOf(view));
  return (
    // space-y-9: SECTION_GAP.
    <div ref={listRef} style={style} className="space-y-9">
      {sections.slice(shown.start, shown.end).map(({ group, entries }) => (
        <section key={group.id} aria-label={group.name}>
          <div className="mb-4 flex items-center gap-2 short:mb-2">
            <CutText as="h2" text={group.name} className="min-w-0 text-sm font-semibold" />
            <CountPill count={entries.length} />
            <button
              type="button"
              onClick={() => onSelectGroup(group.id)}
              className={cn(
                "ml-auto shrink-0 rounded-md px-1.5 py-0.5 text-xs font-medium text-sky-700",
                "hover:text-sky-800 dark:text-sky-400 dark:hover:text-sky-300",
                focusRing,
              )}
            >
              查看分组
            </button>
          </div>
          <EntryGrid entries={entries} groups={groups} view={view} onEdit={onEditEntry} onDelete={onDeleteEntry} />
        </section>
      ))}
    </div>
  );
}
