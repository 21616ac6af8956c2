import { useLayoutEffect, useRef } from "react";

/** How close to the end (px) still counts as being there. */
const END_SLACK = 2;

/**
 * Keeps a scrolling element at its end. It goes there whenever `content`
 * changes (null: nothing shown, nothing to follow, and its height is not read,
 * which would lay out the page before its first paint), and stays there when
 * what it holds changes height later (blocks of a long log take their real
 * height only once drawn), unless the user has scrolled away from the end.
 */
export function useFollowEnd<T extends HTMLElement>(content: unknown) {
  const ref = useRef<T>(null);
  const atEnd = useRef(true);
  const resized = useRef<ResizeObserver | null>(null);

  // Set up before the effect below first runs (effects run in order).
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const onScroll = () => {
      atEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight <= END_SLACK;
    };
    element.addEventListener("scroll", onScroll, { passive: true });
    if (typeof ResizeObserver !== "undefined") {
      resized.current = new ResizeObserver(() => {
        if (atEnd.current) element.scrollTop = element.scrollHeight;
      });
    }
    return () => {
      element.removeEventListener("scroll", onScroll);
      resized.current?.disconnect();
      resized.current = null;
    };
  }, []);

  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || content === null) return;
    element.scrollTop = element.scrollHeight;
    atEnd.current = true;
    const observer = resized.current;
    if (observer) {
      observer.disconnect();
      for (const child of element.children) observer.observe(child);
    }
  }, [content]);

  return ref;
}
