import { useEffect, useState } from "react";
import { on } from "../../bridge/runtime";
import { OPEN_PALETTE_EVENT } from "../../bridge/types";
import { lazyDialog } from "../../lib/lazyPart";

// The palette's code is a chunk of its own, loaded at its first opening or
// when the page is idle after its first view (lib/lazyPart.tsx).
const QuickRunPalette = lazyDialog(() => import("./QuickRunPalette").then((m) => m.QuickRunPalette));

/** Whether a key press is the palette's shortcut, Ctrl+K. */
export function isQuickRunShortcut(event: Pick<globalThis.KeyboardEvent, "key" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">) {
  return event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey && event.key.toLowerCase() === "k";
}

/**
 * The palette with its shortcut: Ctrl+K, or the shell's request
 * (`talvane --palette`), opens it unless a dialog is open already. Its open
 * state is its own, so that opening it draws nothing else of the window again.
 */
export function QuickRun() {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const openUnlessDialog = () => {
      if (!document.querySelector("[role=dialog]")) setOpen(true);
    };
    const keyDown = (event: globalThis.KeyboardEvent) => {
      if (!isQuickRunShortcut(event)) return;
      event.preventDefault();
      openUnlessDialog();
    };
    window.addEventListener("keydown", keyDown);
    const offPalette = on(OPEN_PALETTE_EVENT, openUnlessDialog);
    return () => {
      window.removeEventListener("keydown", keyDown);
      offPalette();
    };
  }, []);
  return <QuickRunPalette open={open} onOpenChange={setOpen} />;
}
