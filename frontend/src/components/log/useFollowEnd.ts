import { useLayoutEffect, useRef } from "react";

/**
 * Keeps a scrolling element at its end: it goes there whenever `content`
 * changes (null: nothing shown, nothing to follow, and its height is not read,
 * which would lay out the page before its first paint).
 */
export function useFollowEnd<T extends HTMLElement>(content: unknown) {
  const ref = useRef<T>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (element && content !== null) element.scrollTop = element.scrollHeight;
  }, [content]);
  return ref;
}
