import { useCallback, useLayoutEffect, useRef, useState } from "react";

/** How close to the end (px) still counts as being there. */
const END_SLACK = 2;

/** Keys that scroll a focused scroller up, away from its end. */
const KEYS_UP = new Set(["ArrowUp", "PageUp", "Home"]);

export interface FollowEnd<T extends HTMLElement> {
  /** For the scrolling element. */
  ref: React.RefObject<T | null>;
  /** The user scrolled away from the end: new content no longer moves the view. */
  paused: boolean;
  /** Back to the end, following again. */
  resume(): void;
}

/**
 * Keeps a scrolling element at its end while the user lets it. It goes there
 * whenever `content` changes (null: nothing shown, nothing to follow, and its
 * height is not read, which would lay out the page before its first paint),
 * and stays there when what it holds changes height later (blocks of a long
 * log take their real height only once drawn).
 *
 * Scrolling up (wheel, keys, dragging the scroll bar, anything that moves the
 * view up) pauses following until the view is back at the end, by the user
 * (End included) or by `resume`. A new `session` (another log, a new run) follows again.
 */
export function useFollowEnd<T extends HTMLElement>(content: unknown, session?: unknown): FollowEnd<T> {
  const ref = useRef<T>(null);
  const following = useRef(true);
  const [paused, setPaused] = useState(false);
  // While the pointer holds the scroll bar, the view stays where the user puts it.
  const holding = useRef(false);
  const lastTop = useRef(0);
  const resized = useRef<ResizeObserver | null>(null);

  const follow = useCallback((value: boolean) => {
    following.current = value;
    setPaused(!value);
  }, []);

  const toEnd = useCallback(() => {
    const element = ref.current;
    if (!element) return;
    element.scrollTop = element.scrollHeight;
    lastTop.current = element.scrollTop;
  }, []);

  // Set up before the effects below first run (effects run in order).
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const atEnd = () => element.scrollHeight - element.scrollTop - element.clientHeight <= END_SLACK;
    const onScroll = () => {
      if (atEnd()) {
        if (!following.current && !holding.current) follow(true);
      } else if (element.scrollTop < lastTop.current - 1) {
        follow(false);
      }
      lastTop.current = element.scrollTop;
    };
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY < 0) follow(false);
    };
    // End goes to the end at once and follows again: a smooth scroll there
    // would stop short of a log that grows meanwhile.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.altKey || event.metaKey) return;
      if (KEYS_UP.has(event.key)) {
        follow(false);
      } else if (event.key === "End") {
        event.preventDefault();
        follow(true);
        toEnd();
      }
    };
    // A press on the element itself (not on its text) is one on its scroll bar.
    const onPointerDown = (event: PointerEvent) => {
      if (event.target === element) holding.current = true;
    };
    const onPointerUp = () => {
      if (!holding.current) return;
      holding.current = false;
      follow(atEnd());
    };
    element.addEventListener("scroll", onScroll, { passive: true });
    element.addEventListener("wheel", onWheel, { passive: true });
    element.addEventListener("keydown", onKeyDown);
    element.addEventListener("pointerdown", onPointerDown);
    window.addEventListener("pointerup", onPointerUp);
    window.addEventListener("pointercancel", onPointerUp);
    if (typeof ResizeObserver !== "undefined") {
      resized.current = new ResizeObserver(() => {
        if (following.current && !holding.current) toEnd();
      });
    }
    return () => {
      element.removeEventListener("scroll", onScroll);
      element.removeEventListener("wheel", onWheel);
      element.removeEventListener("keydown", onKeyDown);
      element.removeEventListener("pointerdown", onPointerDown);
      window.removeEventListener("pointerup", onPointerUp);
      window.removeEventListener("pointercancel", onPointerUp);
      resized.current?.disconnect();
      resized.current = null;
    };
  }, [follow, toEnd]);

  // Another log or a new run: follow its end again.
  useLayoutEffect(() => {
    follow(true);
  }, [session, follow]);

  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || content === null) return;
    if (following.current && !holding.current) toEnd();
    const observer = resized.current;
    if (observer) {
      observer.disconnect();
      for (const child of element.children) observer.observe(child);
    }
  }, [content, session, toEnd]);

  const resume = useCallback(() => {
    follow(true);
    toEnd();
  }, [follow, toEnd]);

  return { ref, paused, resume };
}
