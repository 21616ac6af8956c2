import { useCallback, useSyncExternalStore, type RefObject } from "react";

// One clock for every live counter on the page: a single timer that fires on
// each whole second while something listens and the page is visible. A page
// the user cannot see (minimised window, hidden view) runs no timer at all;
// when it shows again, the listeners get the current time at once.
//
// Without accelerated compositing WebKit repaints, in each frame, the
// rectangle that spans everything changed in it, and every frame it draws
// has a cost of its own. So counters on one row of the page (the same top
// edge: a row of cards) change together in one frame, and each row in a
// frame of its own: a few thin strips a second instead of the block of
// cards between the first and the last counter.

type Listener = () => void;

let now = Date.now();
let timer: ReturnType<typeof setTimeout> | null = null;
/** Each listener with the top edge of its counter's box, read at every tick. */
const listeners = new Map<Listener, () => number>();
let pending: Listener[][] = [];
let frame: number | null = null;

const pageHidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";
const wanted = () => listeners.size > 0 && !pageHidden();

function schedule(): void {
  // A few milliseconds past the next whole second, so that a counter never
  // shows the same second twice because the timer came a little early.
  timer = setTimeout(tick, 1000 - (Date.now() % 1000) + 5);
}

function notifyNextRow(): void {
  frame = null;
  const row = pending.shift() ?? [];
  for (const listener of row) if (listeners.has(listener)) listener();
  if (pending.length > 0) frame = requestAnimationFrame(notifyNextRow);
}

function notifyAll(): void {
  const rows = new Map<number, Listener[]>();
  for (const [listener, top] of listeners) {
    const key = Math.round(top());
    const row = rows.get(key);
    if (row) row.push(listener);
    else rows.set(key, [listener]);
  }
  pending = [...rows.values()];
  if (frame !== null) cancelAnimationFrame(frame);
  notifyNextRow();
}

function tick(): void {
  timer = null;
  now = Date.now();
  notifyAll();
  if (wanted()) schedule();
}

function update(): void {
  if (wanted()) {
    if (timer === null) {
      now = Date.now();
      schedule();
    }
  } else if (timer !== null) {
    clearTimeout(timer);
    timer = null;
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    pending = [];
  }
}

if (typeof document !== "undefined") {
  document.addEventListener("visibilitychange", () => {
    const wasRunning = timer !== null;
    update();
    if (!wasRunning && timer !== null) notifyAll();
  });
}

function subscribe(listener: Listener, top: () => number): () => void {
  listeners.set(listener, top);
  update();
  return () => {
    listeners.delete(listener);
    update();
  };
}

const snapshot = () => now;

/** Whether the shared timer is running (for tests). */
export function secondClockRunning(): boolean {
  return timer !== null;
}

/**
 * The time in ms, updated once a second while the page is visible and a
 * component reads it. `box` is the element that shows it: counters whose
 * boxes share a top edge change in the same frame.
 */
export function useSecondClock(box?: RefObject<Element | null>): number {
  const subscribeBox = useCallback(
    (listener: Listener) => subscribe(listener, () => box?.current?.getBoundingClientRect().top ?? 0),
    [box],
  );
  return useSyncExternalStore(subscribeBox, snapshot);
}

/** Elapsed time as a clock reads it: "0:07", "12:34", "1:02:03". */
export function elapsedText(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const seconds = total % 60;
  const minutes = Math.floor(total / 60) % 60;
  const hours = Math.floor(total / 3600);
  const two = (n: number) => String(n).padStart(2, "0");
  return hours > 0 ? `${hours}:${two(minutes)}:${two(seconds)}` : `${minutes}:${two(seconds)}`;
}
