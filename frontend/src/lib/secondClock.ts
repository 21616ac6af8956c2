import { useSyncExternalStore } from "react";

// One clock for everything on the page that changes with the time: a single timer that fires on
// each whole second while something listens and the page is visible. A page
// the user cannot see (minimised window, hidden view) runs no timer at all;
// when it shows again, the listeners get the current time at once.
//
// All listeners hear a tick at once, so that everything that shows it
// changes in the same frame: without accelerated compositing each frame
// WebKit draws has a cost of its own.

let now = Date.now();
let timer: ReturnType<typeof setTimeout> | null = null;
const listeners = new Set<() => void>();

const pageHidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";
const wanted = () => listeners.size > 0 && !pageHidden();

function schedule(): void {
  // A few milliseconds past the next whole second, so that a counter never
  // shows the same second twice because the timer came a little early.
  timer = setTimeout(tick, 1000 - (Date.now() % 1000) + 5);
}

function tick(): void {
  timer = null;
  now = Date.now();
  for (const listener of [...listeners]) listener();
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
  }
}

if (typeof document !== "undefined") {
  document.addEventListener("visibilitychange", () => {
    const wasRunning = timer !== null;
    update();
    if (!wasRunning && timer !== null) for (const listener of [...listeners]) listener();
  });
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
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

/** The time in ms, updated once a second while the page is visible and a component reads it. */
export function useSecondClock(): number {
  return useSyncExternalStore(subscribe, snapshot);
}
