import { CircleAlert, CircleCheck } from "lucide-react";
import { useEffect } from "react";
import { createPortal } from "react-dom";
import { cn } from "../../lib/cn";
import { formatDuration } from "../../lib/duration";
import type { Notice } from "../../store/launcherStore";

/** How long a notice stays, by tone. */
export const ERROR_NOTICE_MS = 5_000;
export const NOTICE_MS = 2_800;

export function noticeDuration(notice: Pick<Notice, "tone">): number {
  return notice.tone === "success" ? NOTICE_MS : ERROR_NOTICE_MS;
}

/**
 * Clears each notice after its time. A new notice cancels the running timer
 * and gets its own full time; the timer never outlives the view.
 */
export function useNoticeTimer(notice: Notice | null, clearNotice: () => void): void {
  useEffect(() => {
    if (!notice) return;
    const timer = window.setTimeout(clearNotice, noticeDuration(notice));
    return () => window.clearTimeout(timer);
  }, [notice, clearNotice]);
}

/**
 * The store's one notice, at the window's top right above everything else.
 * It lets pointer events through: it sits over the header's buttons, which
 * must stay usable while it shows. Its two live regions (polite for success
 * and warnings, assertive for errors) are always in the document, so that a screen reader
 * is watching them before a message is put in and announces it.
 */
export function NoticeToast({ notice }: { notice: Notice | null }) {
  const error = notice?.tone === "error";
  return createPortal(
    <>
      <div role="status" aria-live="polite" aria-atomic="true" data-notice-region="status">
        {notice && !error ? <ToastCard notice={notice} /> : null}
      </div>
      <div role="alert" aria-live="assertive" aria-atomic="true" data-notice-region="alert">
        {notice && error ? <ToastCard notice={notice} /> : null}
      </div>
    </>,
    document.body,
  );
}

function ToastCard({ notice }: { notice: Notice }) {
  const Glyph = notice.tone === "success" ? CircleCheck : CircleAlert;
  return (
    <div
      key={notice.id}
      data-notice-tone={notice.tone}
      className={cn(
        "pointer-events-none fixed top-5 right-6 z-[60] flex max-w-96 animate-toast-in items-start gap-2.5",
        "rounded-xl border bg-white px-4 py-3 text-sm shadow-xl dark:bg-slate-800",
        notice.tone === "error"
          ? "border-red-200 text-red-700 dark:border-red-800 dark:text-red-300"
          : notice.tone === "warning"
            ? "border-amber-400 text-amber-800 dark:border-amber-600 dark:text-amber-400"
            : "border-emerald-200 text-emerald-700 dark:border-emerald-800 dark:text-emerald-300",
      )}
    >
      <Glyph className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
      <p className="line-clamp-2 min-w-0 break-words">
        {notice.durationMs === undefined ? notice.message : `${notice.message} · ${formatDuration(notice.durationMs)}`}
      </p>
    </div>
  );
}
