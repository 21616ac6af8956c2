import { ImagePlus, Shapes, Smile, type LucideIcon } from "lucide-react";
import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { LauncherService } from "../../bridge/service";
import { cn } from "../../lib/cn";
import { errorText } from "../../store/errorText";
import { Button, focusRing } from "../ui/Button";
import { Dialog, DialogBody, DialogFrame } from "../ui/DialogFrame";
import { FormError } from "../ui/FormError";
import { SearchField } from "../ui/SearchField";
import { EmojiPanel } from "./EmojiPanel";
import { IconGlyph } from "./IconGlyph";
import { featuredIconNames, ICON_RESULT_LIMIT, searchIcons, useSearchableIconNames } from "./iconNames";
import { emojiIcon, parseIcon } from "./iconString";

export interface IconPickerDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  /** The icon string in use; marks its cell and picks the first tab. */
  value: string;
  /** Called with the chosen icon string; the picker then closes itself. */
  onSelect(icon: string): void;
}

type PickerTab = "icons" | "emoji";

const initialTab = (value: string): PickerTab => (parseIcon(value).kind === "emoji" ? "emoji" : "icons");

/**
 * Dialog for choosing an icon: a built-in icon (searchable), an emoji, or a
 * local picture imported by the service. It only reports the choice.
 */
export function IconPickerDialog({ open, onOpenChange, value, onSelect }: IconPickerDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogFrame
        title="选择图标"
        description="选择 Lucide 图标、Emoji，或者使用本地图片作为图标。"
        className="max-w-3xl"
      >
        {/* Mounted while open only, so every opening starts afresh. */}
        <IconPickerBody value={value} onOpenChange={onOpenChange} onSelect={onSelect} />
      </DialogFrame>
    </Dialog>
  );
}

function IconPickerBody({ value, onOpenChange, onSelect }: Omit<IconPickerDialogProps, "open">) {
  const [tab, setTab] = useState<PickerTab>(() => initialTab(value));
  // A shown tab focuses its search field, except when the arrow keys moved
  // to it: focus then stays on the tab.
  const [focusContent, setFocusContent] = useState(true);
  const [search, setSearch] = useState("");
  const [error, setError] = useState("");

  // A new value while open starts over, as an opening does.
  const [shownValue, setShownValue] = useState(value);
  if (shownValue !== value) {
    setShownValue(value);
    setTab(initialTab(value));
    setSearch("");
    setError("");
  }

  // The native image dialog may answer after the picker was closed; that answer is dropped.
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const choose = (icon: string) => {
    onSelect(icon);
    onOpenChange(false);
  };

  const chooseImage = async () => {
    setError("");
    let icon: string;
    try {
      icon = await LauncherService.SelectIconImage();
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
      return;
    }
    if (mounted.current && icon) choose(icon);
  };

  const current = parseIcon(value);
  const tabIds = useId();
  const tabId = (which: PickerTab) => `${tabIds}-tab-${which}`;
  const panelId = (which: PickerTab) => `${tabIds}-panel-${which}`;

  // The tabs pattern: arrows (and Home, End) move between the tabs and show the one reached.
  const tabKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const order: PickerTab[] = ["icons", "emoji"];
    const index = order.indexOf(tab);
    const targets: Record<string, number> = {
      ArrowLeft: (index + order.length - 1) % order.length,
      ArrowRight: (index + 1) % order.length,
      Home: 0,
      End: order.length - 1,
    };
    const target = targets[event.key];
    if (target === undefined) return;
    event.preventDefault();
    const next = order[target]!;
    setFocusContent(false);
    setTab(next);
    document.getElementById(tabId(next))?.focus();
  };

  return (
    <DialogBody className="flex flex-col gap-4">
      <div className="flex shrink-0 items-center justify-between gap-3">
        <div
          role="tablist"
          aria-label="图标类型"
          onKeyDown={tabKeyDown}
          className="flex gap-1 rounded-xl bg-slate-100 p-1 dark:bg-slate-800/70"
        >
          <PickerTabButton
            id={tabId("icons")}
            controls={panelId("icons")}
            icon={Shapes}
            label="Lucide"
            active={tab === "icons"}
            onClick={() => {
              setFocusContent(true);
              setTab("icons");
            }}
          />
          <PickerTabButton
            id={tabId("emoji")}
            controls={panelId("emoji")}
            icon={Smile}
            label="Emoji"
            active={tab === "emoji"}
            onClick={() => {
              setFocusContent(true);
              setTab("emoji");
            }}
          />
        </div>
        <Button type="button" variant="secondary" onClick={() => void chooseImage()}>
          <ImagePlus className="size-4" aria-hidden="true" />
          自定义图片
        </Button>
      </div>

      <div role="tabpanel" id={panelId(tab)} aria-labelledby={tabId(tab)}>
        {tab === "icons" ? (
          <IconTab
            search={search}
            onSearchChange={setSearch}
            value={value}
            onChoose={choose}
            focusSearch={focusContent}
          />
        ) : (
          <EmojiPanel onPick={(emoji) => choose(emojiIcon(emoji))} focusSearch={focusContent} />
        )}
      </div>

      {current.kind === "custom" ? (
        <div className="flex items-center gap-2 text-xs text-ink-muted dark:text-ink-muted-dark">
          <IconGlyph icon={value} place="pickerCurrent" />
          当前正在使用自定义图片
        </div>
      ) : null}

      <FormError message={error} />
    </DialogBody>
  );
}

interface PickerTabButtonProps {
  id: string;
  /** The id of the panel the tab shows. */
  controls: string;
  icon: LucideIcon;
  label: string;
  active: boolean;
  onClick(): void;
}

function PickerTabButton({ id, controls, icon: Glyph, label, active, onClick }: PickerTabButtonProps) {
  return (
    <button
      type="button"
      role="tab"
      id={id}
      aria-controls={controls}
      aria-selected={active}
      tabIndex={active ? 0 : -1}
      onClick={onClick}
      className={cn(
        "inline-flex h-9 items-center gap-2 rounded-lg px-4 text-sm transition-colors",
        focusRing,
        active
          ? "bg-white font-medium text-slate-900 shadow-sm dark:bg-slate-700 dark:text-slate-100"
          : "text-ink-muted dark:text-ink-muted-dark hover:text-slate-800 dark:hover:text-slate-200",
      )}
    >
      <Glyph className="size-4" aria-hidden="true" />
      {label}
    </button>
  );
}

interface IconTabProps {
  /** Focus the search field when the tab is shown. */
  focusSearch: boolean;
  search: string;
  onSearchChange(search: string): void;
  value: string;
  onChoose(name: string): void;
}

function IconTab({ search, onSearchChange, value, onChoose, focusSearch }: IconTabProps) {
  // The whole set loads when the icon tab is first shown; until then only the featured icons are there.
  const names = useSearchableIconNames();
  const { query, results, shown } = searchIcons(search, names ?? featuredIconNames);
  const loading = names === null && query !== "";
  const inputRef = useRef<HTMLInputElement>(null);

  // When the picker is stacked above an editor, the editor's focus trap takes
  // the search field's autoFocus back, and the picker's own trap then moves
  // focus to its first control once its content has mounted. Focusing again
  // after that mount (a microtask after this effect) lands in the field.
  useEffect(() => {
    if (!focusSearch) return;
    let live = true;
    queueMicrotask(() => {
      if (live) inputRef.current?.focus();
    });
    return () => {
      live = false;
    };
    // Only when the tab is shown, not on later changes of the flag.
  }, []);

  return (
    <div className="flex flex-col gap-3">
      <SearchField
        ref={inputRef}
        autoFocus={focusSearch}
        aria-label="搜索图标"
        placeholder="搜索图标名称，例如 Terminal、Folder"
        value={search}
        onValueChange={onSearchChange}
        clearLabel="清除搜索"
      />

      <div className="flex items-center justify-between gap-3 text-xs text-ink-muted dark:text-ink-muted-dark">
        <span>
          {loading
            ? "正在加载图标…"
            : query
              ? `找到 ${results.length} 个图标`
              : `常用图标 · 共 ${names ? names.length : "…"} 个可搜索`}
        </span>
        {results.length > ICON_RESULT_LIMIT ? (
          <span>{`当前显示前 ${ICON_RESULT_LIMIT} 个，请继续输入关键词缩小范围`}</span>
        ) : null}
      </div>

      <div
        className={cn(
          // 44 % of the window, less in a short one, where the dialog's 88 % leaves less room.
          "max-h-[min(44vh,calc(88vh-272px))] min-h-[120px] overflow-y-auto rounded-xl border border-slate-200 bg-slate-50/70 p-2",
          "dark:border-slate-700 dark:bg-slate-900/40",
        )}
      >
        {loading ? (
          <div className="flex h-40 items-center justify-center text-sm text-ink-muted dark:text-ink-muted-dark">正在加载图标…</div>
        ) : shown.length === 0 ? (
          <div className="flex h-40 items-center justify-center text-sm text-ink-muted dark:text-ink-muted-dark">没有匹配的图标</div>
        ) : (
          <div role="group" aria-label="图标" className="grid grid-cols-6 gap-1.5 sm:grid-cols-8">
            {shown.map((name) => (
              <IconCell key={name} name={name} selected={name === value} onChoose={onChoose} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

interface IconCellProps {
  name: string;
  selected: boolean;
  onChoose(name: string): void;
}

function IconCell({ name, selected, onChoose }: IconCellProps) {
  return (
    <button
      type="button"
      title={name}
      aria-current={selected ? "true" : undefined}
      onClick={() => onChoose(name)}
      className={cn(
        "flex h-[66px] min-w-0 flex-col items-center justify-center gap-1.5 rounded-lg border px-1",
        "transition-colors",
        focusRing,
        selected
          ? "border-sky-500 bg-sky-50 text-sky-600 ring-1 ring-sky-500 dark:bg-sky-500/10 dark:text-sky-400"
          : cn(
              "border-transparent text-slate-600 hover:border-sky-300 hover:bg-white hover:text-sky-600",
              "dark:text-slate-300 dark:hover:border-sky-500/40 dark:hover:bg-slate-800 dark:hover:text-sky-400",
            ),
      )}
    >
      <IconGlyph icon={name} place="pickerCell" />
      <span className="w-full truncate text-center text-[9px] leading-tight">{name}</span>
    </button>
  );
}
