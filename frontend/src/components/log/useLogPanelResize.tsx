import { useEffect, useRef, useState, type PointerEvent } from "react";
import {
  draggedLogPanelHeight,
  initialLogPanelHeight,
  readStoredHeight,
  shownLogPanelHeight,
  storeHeight,
} from "./panelHeight";

export interface LogPanelResize {
  /** The unfolded height shown, which a small window may lower. */
  height: number;
  /** A drag is going on (the height follows the pointer without a transition). */
  dragging: boolean;
  /** For the handle's pointerdown. */
  startDrag(event: PointerEvent<HTMLElement>): void;
}

/** The log panel's unfolded height, resized by dragging its top edge and kept in local storage. */
export function useLogPanelResize(): LogPanelResize {
  const [height, setHeight] = useState(() => initialLogPanelHeight(readStoredHeight(), window.innerHeight));
  const [dragging, setDragging] = useState(false);
  const heightRef = useRef(height);
  const windowHeight = useWindowHeight();
  const drag = useRef<{ startY: number; startHeight: number } | null>(null);

  // Window-wide listeners for the resize drag, registered once for the panel's life.
  useEffect(() => {
    const move = (event: globalThis.PointerEvent) => {
      const start = drag.current;
      if (!start) return;
      const next = draggedLogPanelHeight(start.startHeight, start.startY, event.clientY, window.innerHeight);
      heightRef.current = next;
      setHeight(next);
    };
    const end = () => {
      if (!drag.current) return;
      drag.current = null;
      setDragging(false);
      document.body.style.cursor = "";
      storeHeight(heightRef.current);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      document.body.style.cursor = "";
    };
  }, []);

  const startDrag = (event: PointerEvent<HTMLElement>) => {
    event.preventDefault();
    // A drag starts from the height shown, which a small window may have lowered.
    heightRef.current = shownLogPanelHeight(heightRef.current, window.innerHeight);
    drag.current = { startY: event.clientY, startHeight: heightRef.current };
    setDragging(true);
    document.body.style.cursor = "row-resize";
  };

  return { height: shownLogPanelHeight(height, windowHeight), dragging, startDrag };
}

/** The grip on the panel's top edge. */
export function ResizeHandle({ onPointerDown }: { onPointerDown(event: PointerEvent<HTMLElement>): void }) {
  return (
    <div
      title="上下拖动调整日志高度"
      onPointerDown={onPointerDown}
      className="group/handle absolute inset-x-0 -top-1.5 z-10 flex h-3 cursor-row-resize items-center justify-center"
    >
      <span
        className={
          "h-1 w-10 rounded-full bg-slate-400 opacity-60 transition-opacity " +
          "group-hover/handle:opacity-100 dark:bg-slate-600"
        }
      />
    </div>
  );
}

/** The window's inner height, following its resizes. */
function useWindowHeight(): number {
  const [height, setHeight] = useState(() => window.innerHeight);
  useEffect(() => {
    const resized = () => setHeight(window.innerHeight);
    window.addEventListener("resize", resized);
    return () => window.removeEventListener("resize", resized);
  }, []);
  return height;
}
