// Parts of the page that its first view does not show (the editors and the
// other dialogs, the quick-run palette, the run history menu), each declared
// where it is drawn with lazyDialog or lazyInPlace: a chunk of its own,
// loaded the first time it is drawn, and all of them once the first view is
// up and the page is idle (preloadWhenIdle), so that a first opening does
// not wait for its code.

import { lazy, Suspense, useState, type ComponentType, type ReactNode } from "react";

interface LazyPart<P extends object> {
  /** Draws the part; until its code is in, suspends (the caller's Suspense shows its fallback). */
  Part: ComponentType<P>;
  /** Loads the part's code; the same promise for every call once it has succeeded. */
  preload(): Promise<unknown>;
}

const parts: Array<LazyPart<never>> = [];

function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): LazyPart<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const preload = () => {
    pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        pending = null; // a later drawing or preload tries again
        throw error;
      },
    );
    return pending;
  };
  const Lazy = lazy(() => preload().then((component) => ({ default: component })));
  function Part(props: P) {
    // Chosen once for the life of this element: a loaded part is drawn at
    // once, without a suspended pass, and never swapped for another type.
    const [Component] = useState<ComponentType<P>>(() => loaded ?? (Lazy as unknown as ComponentType<P>));
    return <Component {...props} />;
  }
  const part = { Part, preload };
  parts.push(part as unknown as LazyPart<never>);
  return part;
}

/**
 * A dialog drawn only from its first opening on, and kept afterwards (so
 * that it closes as it always did); nothing is shown while its code loads.
 */
export function lazyDialog<P extends { open: boolean }>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const { Part } = lazyPart(load);
  function LazyDialog(props: P) {
    const [opened, setOpened] = useState(props.open);
    if (props.open && !opened) setOpened(true);
    if (!opened && !props.open) return null;
    return (
      <Suspense fallback={null}>
        <Part {...props} />
      </Suspense>
    );
  }
  return LazyDialog;
}

/** A part drawn in place, with `fallback` where it goes while its code loads. */
export function lazyInPlace<P extends object>(
  load: () => Promise<ComponentType<P>>,
  fallback: (props: P) => ReactNode,
): ComponentType<P> {
  const { Part } = lazyPart(load);
  function LazyInPlace(props: P) {
    return (
      <Suspense fallback={fallback(props)}>
        <Part {...props} />
      </Suspense>
    );
  }
  return LazyInPlace;
}

/** Loads the code of every lazily drawn part. */
export function preloadLazyParts(): Promise<unknown> {
  return Promise.all(parts.map((part) => part.preload()));
}

/**
 * Loads every lazily drawn part once the page is idle after the frame now
 * being drawn, so that their code does not compete with the first view.
 */
export function preloadWhenIdle(): void {
  const idle = (run: () => void) =>
    typeof window.requestIdleCallback === "function"
      ? window.requestIdleCallback(run, { timeout: 1000 })
      : window.setTimeout(run, 50);
  // A frame's callbacks run before it is drawn; a task queued from one runs after.
  requestAnimationFrame(() => window.setTimeout(() => idle(() => void preloadLazyParts().catch(() => undefined)), 0));
}
