import {
  AppWindow,
  Check,
  CircleCheck,
  CircleX,
  LoaderCircle,
  SkipForward,
  Square,
  type LucideIcon,
} from "lucide-react";
import { cn } from "../../lib/cn";

/** The states a run is shown in; a status the page does not know is shown as "failed". */
export type ShownRunStatus = "running" | "success" | "stopped" | "failed" | "skipped" | "opened";

export interface RunStatusLook {
  /** The status as `data-status` of a card's badge, whose colours `.status-badge` in index.css takes from it. */
  key: ShownRunStatus;
  /** Text in the log panel's header and the run history. */
  label: string;
  /** The shorter text on a card. */
  cardLabel: string;
  /** Glyph in the log panel's header and the run history. */
  glyph: LucideIcon;
  /** Glyph on a card. */
  cardGlyph: LucideIcon;
  /** A filled glyph, drawn a step smaller (the stop square). */
  filled: boolean;
  /** Text colour in both themes (the same steps as the badge's): 4.5:1 on the panels, small as the text is. */
  colour: string;
  /** A glyph's colour alone (the history list), in both themes: 3:1 on a menu is enough for it. */
  glyphColour: string;
  /** The card shows that the run is alive: a dot that changes once a second (nothing turns). */
  live: boolean;
}

/** Every run status and how the card, the log panel's header and the run history show it. */
export const RUN_STATUS: Readonly<Record<ShownRunStatus, RunStatusLook>> = {
  running: {
    key: "running",
    label: "运行中",
    cardLabel: "运行中",
    glyph: LoaderCircle,
    cardGlyph: LoaderCircle,
    filled: false,
    colour: "text-sky-700 dark:text-sky-400",
    glyphColour: "text-sky-600 dark:text-sky-400",
    live: true,
  },
  success: {
    key: "success",
    label: "执行成功",
    cardLabel: "成功",
    glyph: CircleCheck,
    cardGlyph: Check,
    filled: false,
    colour: "text-emerald-700 dark:text-emerald-400",
    glyphColour: "text-emerald-600 dark:text-emerald-400",
    live: false,
  },
  stopped: {
    key: "stopped",
    label: "已终止",
    cardLabel: "已终止",
    glyph: Square,
    cardGlyph: Square,
    filled: true,
    colour: "text-amber-800 dark:text-amber-400",
    glyphColour: "text-amber-600 dark:text-amber-400",
    live: false,
  },
  failed: {
    key: "failed",
    label: "执行失败",
    cardLabel: "失败",
    glyph: CircleX,
    cardGlyph: CircleX,
    filled: false,
    colour: "text-red-700 dark:text-red-400",
    glyphColour: "text-red-600 dark:text-red-400",
    live: false,
  },
  /**
   * A terminal run: its window opened, and that is all the page knows (the
   * program in it goes on, unwatched).
   */
  opened: {
    key: "opened",
    label: "已在终端中打开",
    cardLabel: "已在终端中打开",
    glyph: AppWindow,
    cardGlyph: AppWindow,
    filled: false,
    colour: "text-slate-700 dark:text-slate-300",
    glyphColour: "text-slate-600 dark:text-slate-400",
    live: false,
  },
  /** A scheduled run that found its entry running and did not start (history only). */
  skipped: {
    key: "skipped",
    label: "已跳过",
    cardLabel: "已跳过",
    glyph: SkipForward,
    cardGlyph: SkipForward,
    filled: false,
    colour: "text-ink-muted dark:text-ink-muted-dark",
    glyphColour: "text-ink-muted dark:text-ink-muted-dark",
    live: false,
  },
};

/** Whether the page knows this status. */
export function isShownRunStatus(status: string): status is ShownRunStatus {
  return Object.hasOwn(RUN_STATUS, status);
}

/** How a status is shown; one the page does not know counts as failed. */
export function runStatusLook(status: string): RunStatusLook {
  return isShownRunStatus(status) ? RUN_STATUS[status] : RUN_STATUS.failed;
}

/** A status's glyph (a card's or the log's), sized as the status texts beside it. */
export function RunStatusGlyph({
  look,
  place,
  className,
}: {
  look: RunStatusLook;
  place: "card" | "log";
  className?: string;
}) {
  const Glyph = place === "card" ? look.cardGlyph : look.glyph;
  return (
    <Glyph
      className={cn(look.filled ? "size-3" : "size-3.5", className)}
      {...(look.filled ? { fill: "currentColor" } : {})}
      aria-hidden="true"
    />
  );
}
