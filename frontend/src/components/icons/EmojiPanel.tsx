// The emoji tab's panel: emoji-picker-react on its Chinese data set. The
// widget and the data set are loaded on first use, so neither weighs on the
// page's main chunk.

import type { Categories, PickerLabels } from "emoji-picker-react";
import { lazy, Suspense, useSyncExternalStore, type CSSProperties } from "react";
import { LoaderCircle } from "lucide-react";
import { cn } from "../../lib/cn";
import { useThemeStore } from "../../theme/themeStore";

const EmojiPicker = lazy(() => import("emoji-picker-react"));

// Kept at module scope: the widget loads again for every new loader identity.
const loadChineseEmojis = () => import("emoji-picker-react/data/emojis-zh");

export const EMOJI_SEARCH_PLACEHOLDER = "搜索 Emoji，例如：火箭、工具、动物";
export const EMOJI_SEARCH_CLEAR_LABEL = "清除搜索";
export const EMOJI_PANEL_HEIGHT = 430;

// The room the picker dialog's frame, header and tab row take above the
// panel. In a short window the panel gives way, so the dialog fits in its 88 %.
const DIALOG_ROOM_ABOVE_PANEL = 190;
const MIN_EMOJI_PANEL_HEIGHT = 200;

/** The panel's height: 430 px, less where the window is too short for it. */
export function emojiPanelHeight(windowHeight: number): number {
  const room = Math.floor(windowHeight * 0.88) - DIALOG_ROOM_ABOVE_PANEL;
  return Math.max(MIN_EMOJI_PANEL_HEIGHT, Math.min(EMOJI_PANEL_HEIGHT, room));
}

const subscribeResize = (onChange: () => void) => {
  window.addEventListener("resize", onChange);
  return () => window.removeEventListener("resize", onChange);
};

function usePanelHeight(): number {
  return useSyncExternalStore(subscribeResize, () => emojiPanelHeight(window.innerHeight));
}

/** Category headings, in order; "常用" holds the emojis picked most often. */
export const EMOJI_CATEGORIES: ReadonlyArray<{ category: Categories; name: string }> = [
  { category: "suggested" as Categories, name: "常用" },
  { category: "smileys_people" as Categories, name: "人体" },
  { category: "animals_nature" as Categories, name: "野生动物" },
  { category: "food_drink" as Categories, name: "食物飲料" },
  { category: "travel_places" as Categories, name: "旅遊地點" },
  { category: "activities" as Categories, name: "个人活动" },
  { category: "objects" as Categories, name: "物件" },
  { category: "symbols" as Categories, name: "人的符号" },
  { category: "flags" as Categories, name: "旗帜" },
];

const EMOJI_LABELS: Partial<PickerLabels> = {
  searchPlaceholder: EMOJI_SEARCH_PLACEHOLDER,
  searchLabel: "搜索 Emoji",
  searchClear: EMOJI_SEARCH_CLEAR_LABEL,
  searchResultsNone: "没有匹配的 Emoji",
  searchResultsOne: "找到 1 个 Emoji",
  searchResultsMany: "找到 %n 个 Emoji",
  categoryNavigation: "Emoji 分类",
  loading: "正在加载 Emoji…",
  loadingError: "Emoji 数据加载失败",
  retryLoading: "重试",
  skinToneNeutral: "默认肤色",
  skinToneLight: "浅肤色",
  skinToneMediumLight: "中等偏浅肤色",
  skinToneMedium: "中等肤色",
  skinToneMediumDark: "中等偏深肤色",
  skinToneDark: "深肤色",
};

export interface EmojiPanelProps {
  /** Called with the chosen emoji's text, with the skin tone the user picked. */
  onPick(emoji: string): void;
  /** Focus the panel's search field when it shows (default true). */
  focusSearch?: boolean;
}

export function EmojiPanel({ onPick, focusSearch = true }: EmojiPanelProps) {
  const theme = useThemeStore((state) => state.resolvedTheme);
  const height = usePanelHeight();
  return (
    <Suspense
      fallback={
        <div
          className={cn(
            "emoji-picker-shell flex w-full items-center justify-center rounded-xl border border-slate-200",
            "text-slate-400 dark:border-slate-700",
          )}
          style={{ height }}
        >
          <LoaderCircle className="size-5 animate-spin" aria-hidden="true" />
          <span className="sr-only">{EMOJI_LABELS.loading}</span>
        </div>
      }
    >
      <EmojiPicker
        className="emoji-picker-shell"
        style={{ "--epr-picker-border-radius": "12px" } as CSSProperties}
        cssLayer="epr"
        emojiData={loadChineseEmojis}
        categories={[...EMOJI_CATEGORIES]}
        emojiStyle="native"
        theme={theme}
        lazyLoadEmojis
        autoFocusSearch={focusSearch}
        labels={EMOJI_LABELS}
        searchPlaceholder={EMOJI_SEARCH_PLACEHOLDER}
        searchClearButtonLabel={EMOJI_SEARCH_CLEAR_LABEL}
        previewConfig={{ showPreview: false }}
        width="100%"
        height={height}
        onEmojiClick={(data) => onPick(data.emoji)}
      />
    </Suspense>
  );
}
