import { CircleCheck, CircleX, LoaderCircle, Square } from "lucide-react";
import type { RunStatus } from "../../bridge/types";

/**
 * The status of the shown run log in the log panel's header; "等待执行" when
 * there is none. Nothing in it moves: the running run's card shows that it
 * is alive (a glyph that changes here too would make each step repaint the
 * whole stretch of the window between the card and this label).
 */
export function LogStatusLabel({ status }: { status: RunStatus | null | undefined }) {
  const base = "inline-flex items-center gap-1.5 text-xs font-medium whitespace-nowrap";
  switch (status) {
    case "running":
      return (
        <span className={`${base} text-sky-600 dark:text-sky-400`}>
          <LoaderCircle className="size-3.5" aria-hidden="true" />
          运行中
        </span>
      );
    case "success":
      return (
        <span className={`${base} text-emerald-600 dark:text-emerald-400`}>
          <CircleCheck className="size-3.5" aria-hidden="true" />
          执行成功
        </span>
      );
    case "stopped":
      return (
        <span className={`${base} text-amber-600 dark:text-amber-400`}>
          <Square className="size-3" fill="currentColor" aria-hidden="true" />
          已终止
        </span>
      );
    case "failed":
      return (
        <span className={`${base} text-red-600 dark:text-red-400`}>
          <CircleX className="size-3.5" aria-hidden="true" />
          执行失败
        </span>
      );
    default:
      return <span className={`${base} text-slate-500 dark:text-slate-400`}>等待执行</span>;
  }
}

/** The status glyph alone, in the status colour (history lists). */
export function StatusGlyph({ status }: { status: string }) {
  switch (status) {
    case "success":
      return <CircleCheck className="size-3.5 text-emerald-600 dark:text-emerald-400" aria-hidden="true" />;
    case "stopped":
      return <Square className="size-3 text-amber-600 dark:text-amber-400" fill="currentColor" aria-hidden="true" />;
    case "running":
      return <LoaderCircle className="size-3.5 text-sky-600 dark:text-sky-400" aria-hidden="true" />;
    default:
      return <CircleX className="size-3.5 text-red-600 dark:text-red-400" aria-hidden="true" />;
  }
}

/** The status's text as the label shows it. */
export function statusText(status: string): string {
  return status === "success" ? "执行成功" : status === "stopped" ? "已终止" : status === "running" ? "运行中" : "执行失败";
}
