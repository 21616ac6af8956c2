import { useId, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { cn } from "../../lib/cn";
import {
  DialogCloseButton,
  dialogContentLook,
  dialogDescriptionLook,
  dialogHeaderProps,
  dialogOverlayLook,
  dialogPanelLook,
  dialogTitleLook,
} from "./DialogFrame";
import { takeReturnTarget, takeSavedItem } from "./focusReturn";

export interface QuickDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: string;
  description?: string;
  /** Extra classes for the panel, as DialogFrame's. */
  className?: string;
  children?: ReactNode;
}

const FOCUSABLE = "button:not([disabled]), input:not([disabled]), select, textarea, [tabindex]:not([tabindex='-1'])";

/**
 * A modal dialog with DialogFrame's look that opens in the frame after the
 * key that asked for it and answers each key in the next: it draws without
 * an entrance animation or a blurred shadow and does nothing to the rest of
 * the page (no scroll lock, no marking of everything else hidden;
 * `aria-modal` tells assistive technology), each of which costs a restyle or
 * a repaint of the whole window where the web view draws without a GPU. The
 * cards beneath are drawn flat while it is open (see index.css). Focus moves in (to an element with autoFocus, else the
 * first focusable one), Tab keeps it inside, Escape and a press on the
 * backdrop close it, and focus goes back as from DialogFrame.
 */
export function QuickDialog({ open, ...props }: QuickDialogProps) {
  return open ? createPortal(<QuickDialogPanel {...props} />, document.body) : null;
}

function QuickDialogPanel({ onOpenChange, title, description, className, children }: Omit<QuickDialogProps, "open">) {
  const titleId = useId();
  const descriptionId = useId();
  const panel = useRef<HTMLDivElement>(null);
  // Taken while drawing, before an autoFocus field takes the focus.
  const [returnTarget] = useState(takeReturnTarget);

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.dataset.quickDialog = "";
    const node = panel.current;
    if (node && !node.contains(document.activeElement)) (node.querySelector<HTMLElement>(FOCUSABLE) ?? node).focus();
    return () => {
      delete root.dataset.quickDialog;
      const target = takeSavedItem() ?? returnTarget;
      if (target?.isConnected) target.focus();
    };
  }, [returnTarget]);

  const keyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onOpenChange(false);
    } else if (event.key === "Tab" && panel.current) {
      const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
      const edge = event.shiftKey ? items[0] : items[items.length - 1];
      if (items.length === 0 || document.activeElement === edge) {
        event.preventDefault();
        (event.shiftKey ? items[items.length - 1] : items[0])?.focus();
      }
    }
  };

  return (
    <>
      <div className={dialogOverlayLook} onMouseDown={() => onOpenChange(false)} aria-hidden="true" />
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={description ? descriptionId : undefined}
        tabIndex={-1}
        onKeyDown={keyDown}
        // No blurred shadow: each repaint inside the panel would draw it again; the backdrop sets the panel apart.
        className={cn(dialogPanelLook, "shadow-none", className)}
      >
        <div {...dialogHeaderProps}>
          <h2 id={titleId} className={dialogTitleLook}>
            {title}
          </h2>
          {description ? (
            <p id={descriptionId} className={dialogDescriptionLook}>
              {description}
            </p>
          ) : null}
        </div>
        <div className={dialogContentLook}>{children}</div>
        <DialogCloseButton onClick={() => onOpenChange(false)} />
      </div>
    </>
  );
}
