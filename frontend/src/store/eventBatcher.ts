/** Runs a callback soon; returns a function that cancels it. */
export type Scheduler = (callback: () => void) => () => void;

/**
 * Runs the callback at the next animation frame. A timer backs the frame up,
 * because a hidden or minimised window gets no frames and must still take
 * the events that keep arriving.
 */
export const nextFrame: Scheduler = (callback) => {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    cancel();
    callback();
  };
  const frame = typeof requestAnimationFrame === "function" ? requestAnimationFrame(run) : null;
  const timer = setTimeout(run, 100);
  const cancel = () => {
    done = true;
    if (frame !== null) cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
  return cancel;
};

/**
 * A scheduler that runs each callback at the first animation frame at least
 * `gap` ms after the previous callback it ran (or at once, at the next frame,
 * after a longer pause). A run printing steadily is then taken in a few
 * pieces a second instead of one per frame: each piece is drawn once, and the
 * page makes less garbage for the same output.
 */
export function pacedFrames(gap: number, clock: () => number = () => performance.now()): Scheduler {
  let last = -Infinity;
  return (callback) => {
    let cancelFrame: (() => void) | null = null;
    const atFrame = () => {
      cancelFrame = nextFrame(() => {
        last = clock();
        callback();
      });
    };
    const wait = last + gap - clock();
    const timer = wait > 0 ? setTimeout(atFrame, wait) : null;
    if (timer === null) atFrame();
    return () => {
      if (timer !== null) clearTimeout(timer);
      cancelFrame?.();
    };
  };
}

export interface BatcherOptions<T> {
  schedule?: Scheduler;
  /** A batch this long is applied at once, without waiting for the schedule. */
  maxItems?: number;
  /** Likewise once the summed weight of the held items reaches this. */
  maxWeight?: number;
  weigh?: (item: T) => number;
}

export interface Batcher<T> {
  push(item: T): void;
  /** Applies everything held now, synchronously. */
  flush(): void;
  readonly size: number;
}

/**
 * Holds items as they come and hands them to apply in one batch, in arrival
 * order, once per scheduled turn; bounded so that a flood cannot grow memory
 * while no turn comes.
 */
export function createBatcher<T>(apply: (items: T[]) => void, options: BatcherOptions<T> = {}): Batcher<T> {
  const schedule = options.schedule ?? nextFrame;
  const maxItems = options.maxItems ?? 5_000;
  const maxWeight = options.maxWeight ?? 1 << 20;
  const weigh = options.weigh ?? (() => 0);
  let items: T[] = [];
  let weight = 0;
  let cancel: (() => void) | null = null;

  const flush = () => {
    if (cancel) {
      cancel();
      cancel = null;
    }
    if (items.length === 0) return;
    const batch = items;
    items = [];
    weight = 0;
    apply(batch);
  };

  return {
    push(item: T) {
      items.push(item);
      weight += weigh(item);
      if (items.length >= maxItems || weight >= maxWeight) flush();
      else cancel ??= schedule(flush);
    },
    flush,
    get size() {
      return items.length;
    },
  };
}
