import * as RadixDialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useLayoutEffect, useRef, useState, type ComponentProps, type ReactNode } from "react";
import { cn } from "../../lib/cn";
import { Button } from "./Button";
import { focusIsLost, takeReturnTarget, takeSavedItem } from "./focusReturn";

/**
 * Root of a controlled modal dialog: `<Dialog open onOpenChange>` around a
 * DialogFrame. A dialog opened from inside another stacks above it; Escape
 * and a backdrop press close only the top one.
 */
export const Dialog = RadixDialog.Root;

// The frame's look, shared with QuickDialog.
export const dialogOverlayLook = "fixed inset-0 z-40 bg-slate-950/35 backdrop-blur-[2px] dark:bg-black/55";
export const dialogPanelLook = cn(
  "fixed top-1/2 left-1/2 z-50 flex w-[calc(100vw-32px)] max-w-lg -translate-x-1/2 -translate-y-1/2 flex-col",
  "max-h-[calc(100dvh-32px)] overflow-hidden rounded-2xl border border-white/70 bg-white p-6 shadow-lg outline-none",
  "dark:border-slate-700 dark:bg-surface-dialog-dark dark:text-slate-100",
);
export const dialogHeaderProps = { "data-dialog-header": "", className: "mb-5 shrink-0 pr-10" };
export const dialogTitleLook = "text-lg font-semibold tracking-tight";
export const dialogDescriptionLook = "mt-1 text-sm leading-6 text-ink-muted dark:text-ink-muted-dark";
export const dialogContentLook = "flex min-h-0 flex-[1_1_auto] flex-col";

/** The cross in a dialog's top right corner. */
export function DialogCloseButton(props: ComponentProps<typeof Button>) {
  return (
    <Button type="button" variant="quiet" size="icon" className="absolute top-4 right-4 dark:hover:bg-slate-800" {...props}>
      <X className="size-4" aria-hidden="true" />
      <span className="sr-only">关闭</span>
    </Button>
  );
}

export interface DialogFrameProps {
  title: string;
  description?: string;
  /** Extra classes for the panel, e.g. "max-w-md" to change its width. */
  className?: string;
  /**
   * The body. Content that may not fit a short window goes in a DialogBody,
   * which scrolls, and the buttons in a DialogFooter, which stays in view.
   */
  children?: ReactNode;
}

/**
 * Takes where focus goes back to as the panel is first drawn, before a
 * field with autoFocus takes the focus (a dialog drawn open at once, from a
 * lazily loaded chunk, has its field focused before Radix's open event).
 */
function TakeReturnTarget({ into }: { into: { current: HTMLElement | null } }) {
  const [target] = useState(takeReturnTarget);
  useLayoutEffect(() => {
    into.current = target;
  }, [into, target]);
  return null;
}

/**
 * The shared frame of every modal dialog: backdrop, centred panel, title and
 * description (the dialog's accessible name and description), the body and
 * a close button. The panel keeps 16 px from the window's edges; its
 * header and footer stay in view and the body between them scrolls. Focus
 * moves into the panel when it opens (to an element with autoFocus, else the
 * first focusable one), stays inside it, and goes on when it closes: to the
 * item a save made or changed (focusAfterClose), else back where it came
 * from, to the menu button whose menu opened the dialog, or to what had
 * focus before; once, and not when something took the focus meanwhile.
 */
export function DialogFrame({ title, description, className, children }: DialogFrameProps) {
  const returnTarget = useRef<HTMLElement | null>(null);
  return (
    <RadixDialog.Portal>
      <RadixDialog.Overlay className={cn(dialogOverlayLook, "animate-fade-in")} />
      <RadixDialog.Content
        {...(description ? {} : { "aria-describedby": undefined })}
        onCloseAutoFocus={(event) => {
          // Called a moment after the close (Radix defers it). Focus moves
          // once: only when it went with the panel, never away from what
          // took it meanwhile; and never to Radix's own choice.
          event.preventDefault();
          const target = takeSavedItem() ?? returnTarget.current;
          if (target?.isConnected && focusIsLost()) target.focus();
        }}
        className={cn(dialogPanelLook, "animate-dialog-in", className)}
      >
        <TakeReturnTarget into={returnTarget} />
        <div {...dialogHeaderProps}>
          <RadixDialog.Title className={dialogTitleLook}>{title}</RadixDialog.Title>
          {description ? (
            <RadixDialog.Description className={dialogDescriptionLook}>{description}</RadixDialog.Description>
          ) : null}
        </div>
        <div className={dialogContentLook}>{children}</div>
        <RadixDialog.Close asChild>
          <DialogCloseButton />
        </RadixDialog.Close>
      </RadixDialog.Content>
    </RadixDialog.Portal>
  );
}

/**
 * The part of a dialog's body that scrolls when the window is short. It
 * reaches to the panel's edges, so its scrollbar and the fields' focus rings
 * are not clipped. It scrolls only when its content is taller by a whole
 * pixel at least: WebKit shows a scroll bar for a content height that is a
 * fraction of a pixel over the box (line heights of fractional size add up
 * to that), although nothing can be scrolled.
 */
export function DialogBody({ className, ...props }: ComponentProps<"div">) {
  const ref = useRef<HTMLDivElement>(null);
  const [overflows, setOverflows] = useState(false);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const check = () => setOverflows(element.scrollHeight - element.clientHeight >= 1);
    check();
    const observers: { disconnect(): void }[] = [];
    if (typeof ResizeObserver !== "undefined") {
      const resized = new ResizeObserver(check);
      resized.observe(element);
      observers.push(resized);
    }
    // Content that comes or goes (an error line) while the body's own height is fixed.
    const changed = new MutationObserver(check);
    changed.observe(element, { childList: true, subtree: true });
    observers.push(changed);
    return () => {
      for (const observer of observers) observer.disconnect();
    };
  }, []);
  return (
    <div
      ref={ref}
      data-dialog-body=""
      // Relative: what is placed absolutely inside scrolls with it rather than out of the panel.
      // Its size starts from its content and shrinks only when the panel is at its height limit.
      className={cn(
        "relative -mx-6 min-h-0 flex-[1_1_auto] px-6 py-1",
        overflows ? "overflow-y-auto" : "overflow-y-hidden",
        "-my-1",
        className,
      )}
      {...props}
    />
  );
}

/** The dialog's button row, aligned to the right; it never scrolls out of view. */
export function DialogFooter({ className, ...props }: ComponentProps<"div">) {
  return <div data-dialog-footer="" className={cn("flex shrink-0 justify-end gap-2 pt-5", className)} {...props} />;
}
