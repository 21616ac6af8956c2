// Draws only the rows of a card grid that are on screen, plus a few above
// and below: a catalogue of hundreds of entries otherwise costs the page a
// quarter of a megabyte per card and the start-up a layout of every one.
//
// The grid's columns follow `repeat(auto-fill, minmax(CARD_MIN_WIDTH, 1fr))`
// (the class in EntryGrid) with CARD_GAP between cards, and every card of a grid has the same height,
// so the rows are a fixed pitch apart and the rows not drawn are kept as
// padding above and below the drawn ones: the scroll height stays that of
// the whole grid. The list view is such a grid of one column (ROW_LAYOUT).

import { startTransition, useLayoutEffect, useState, type CSSProperties, type RefObject } from "react";
import { flushSync } from "react-dom";

/** Narrowest card (the grid's minmax) and the gap between cards, in px. */
export const CARD_MIN_WIDTH = 220;
export const CARD_GAP = 16;
/** The gap between the rows of the list view (EntryGrid's list), in px. */
export const ROW_GAP = 6;
/** Rows drawn beyond each edge of the visible part, so arrow keys and small scrolls find cards. */
export const OVERSCAN_ROWS = 2;

/**
 * How a grid lays its items out: the narrowest item (columns repeat as many
 * times as fit; an infinite one gives one column), the gap between items
 * and the row pitch assumed before an item has been measured.
 */
export interface GridLayout {
  minWidth: number;
  gap: number;
  estimatedPitch: number;
}

/** The cards' grid. */
export const CARD_LAYOUT: GridLayout = { minWidth: CARD_MIN_WIDTH, gap: CARD_GAP, estimatedPitch: 164 };
/** The list view: one row per entry. */
export const ROW_LAYOUT: GridLayout = { minWidth: Number.POSITIVE_INFINITY, gap: ROW_GAP, estimatedPitch: 54 };

/** How entries are shown: as cards in a grid, or as a compact list of one row each. */
export type EntryView = "cards" | "list";

export const layoutOf = (view: EntryView): GridLayout => (view === "list" ? ROW_LAYOUT : CARD_LAYOUT);

/** The drawn part of a grid: cards [start, end), and the padding that stands for the rest. */
export interface CardWindow {
  start: number;
  end: number;
  padTop: number;
  padBottom: number;
}

export interface GridGeometry {
  /** Inner width of the grid. */
  width: number;
  /** Top of the grid's content relative to the top of the scroller's visible part (negative once scrolled past). */
  top: number;
  /** Height of the scroller's visible part. */
  viewport: number;
  /** Card height plus the gap between rows. */
  pitch: number;
}

/** Columns of an auto-fill grid of this width. */
export function columnsFor(width: number, layout: GridLayout = CARD_LAYOUT): number {
  return Math.max(1, Math.floor((width + layout.gap) / (layout.minWidth + layout.gap)));
}

/** Every card drawn, no padding. */
export function wholeGrid(count: number): CardWindow {
  return { start: 0, end: count, padTop: 0, padBottom: 0 };
}

/** The cards of `count` that a grid of this geometry shows, with `overscan` rows more on each side. */
export function cardWindow(
  count: number,
  geometry: GridGeometry,
  overscan = OVERSCAN_ROWS,
  layout: GridLayout = CARD_LAYOUT,
): CardWindow {
  const { width, top, viewport, pitch } = geometry;
  if (width <= 0 || pitch <= 0 || viewport <= 0) return wholeGrid(count);
  const columns = columnsFor(width, layout);
  const rows = Math.ceil(count / columns);
  const firstRow = Math.min(rows, Math.max(0, Math.floor(-top / pitch) - overscan));
  const lastRow = Math.min(rows, Math.max(firstRow, Math.ceil((viewport - top) / pitch) + overscan));
  return {
    start: firstRow * columns,
    end: Math.min(count, lastRow * columns),
    padTop: firstRow * pitch,
    padBottom: (rows - lastRow) * pitch,
  };
}

/** Before the first measurement: the rows a window of the page's size could show, from the top. */
export function firstWindow(
  count: number,
  width: number,
  height: number,
  overscan = OVERSCAN_ROWS,
  layout: GridLayout = CARD_LAYOUT,
): CardWindow {
  return cardWindow(count, { width, top: 0, viewport: height, pitch: layout.estimatedPitch }, overscan, layout);
}

function sameWindow(a: CardWindow, b: CardWindow): boolean {
  return a.start === b.start && a.end === b.end && a.padTop === b.padTop && a.padBottom === b.padBottom;
}

/** The nearest ancestor that scrolls vertically, or null (the page itself scrolls). */
export function scrollerOf(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

function measure(grid: HTMLElement, scroller: HTMLElement | null, gap: number): GridGeometry {
  const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
  const card = grid.firstElementChild as HTMLElement | null;
  return {
    width: grid.clientWidth,
    // The top of row 0: the drawn rows begin the padding further down.
    top: grid.getBoundingClientRect().top - viewTop,
    viewport: scroller ? scroller.clientHeight : window.innerHeight,
    pitch: card && card.offsetHeight > 0 ? card.offsetHeight + gap : 0,
  };
}

/**
 * Calls `update(scroller, wide)` whenever the element's scroller scrolls or
 * the element, its scroller or the window change size, until the returned
 * function is called. The scroller is looked up at the first update, when
 * the page's style is computed already: looking for it inside a commit would
 * compute it there.
 *
 * With `viewFirst`, `wide` is false for the first drawing, which covers the
 * view only; it turns true once that drawing has been painted (the update
 * then runs as a transition) or at the first scroll. Without it, `wide` is
 * always true. A scroll is answered before the page is painted at its new
 * place (flushSync): the scroll event comes in the frame's own update, and an
 * update left to later would show that frame without the rows scrolled in.
 * With `measureNow` the first update runs at once, else at the size
 * observer's first report.
 */
export function followScroller(
  element: HTMLElement,
  update: (scroller: HTMLElement | null, wide: boolean) => void,
  { viewFirst, measureNow }: { viewFirst: boolean; measureNow: boolean },
): () => void {
  let scroller: HTMLElement | null | undefined;
  let wide = !viewFirst;
  const run = () => {
    if (scroller === undefined) {
      scroller = scrollerOf(element);
      (scroller ?? window).addEventListener("scroll", scrolled, { passive: true });
      if (scroller) observer?.observe(scroller);
      window.addEventListener("resize", run);
    }
    update(scroller, wide);
  };
  const scrolled = () => {
    wide = true;
    flushSync(run);
  };
  let timer = 0;
  const afterPaint = () => {
    timer = window.setTimeout(() => {
      wide = true;
      startTransition(run);
    }, 0);
  };
  const frame = viewFirst && typeof requestAnimationFrame === "function" ? requestAnimationFrame(afterPaint) : 0;
  const observer = typeof ResizeObserver === "function" ? new ResizeObserver(run) : null;
  observer?.observe(element);
  if (measureNow) run();
  return () => {
    if (frame) cancelAnimationFrame(frame);
    window.clearTimeout(timer);
    if (scroller !== undefined) (scroller ?? window).removeEventListener("scroll", scrolled);
    window.removeEventListener("resize", run);
    observer?.disconnect();
  };
}

/**
 * The part of a grid of `count` cards to draw, kept up to date as its
 * scroller scrolls and either changes size. Until the grid has been
 * measured it draws as many cards from the top as a
 * window of the page's size could show. Where nothing has a size (no layout,
 * as under a test's DOM) every card is drawn.
 */
export function useCardWindow(
  gridRef: RefObject<HTMLElement | null>,
  count: number,
  layout: GridLayout = CARD_LAYOUT,
): { window: CardWindow; style: CSSProperties } {
  const [shown, setShown] = useState<CardWindow>(() =>
    typeof window === "undefined"
      ? wholeGrid(count)
      : firstWindow(count, window.innerWidth, window.innerHeight, 0, layout),
  );

  const cut = shown.end < count;
  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (!grid) return undefined;
    let pitch = 0;
    // Measured before the first paint, a grid cut short by the estimate draws
    // the rows in view only and is measured now, so that the cards past the
    // view are never laid out. A grid drawn whole (the usual catalogue) waits
    // for the size observer's first report, which comes after the page's own
    // layout: measuring here would force a layout of the whole page inside
    // this commit, ahead of the first paint.
    return followScroller(
      grid,
      (scroller, wide) => {
        const geometry = measure(grid, scroller, layout.gap);
        // All cards are alike; a short window makes them smaller (index.css,
        // `short`), so the pitch is the latest one measured.
        if (geometry.pitch > 0) pitch = geometry.pitch;
        const next = cardWindow(
          count,
          { ...geometry, pitch: pitch || layout.estimatedPitch },
          wide ? OVERSCAN_ROWS : 0,
          layout,
        );
        setShown((current) => (sameWindow(current, next) ? current : next));
      },
      { viewFirst: cut, measureNow: cut },
    );
    // `cut` is read when the count changes, not followed.
  }, [gridRef, count, layout]);

  // Between a change of the count and its measurement: never past the end.
  const current = { ...shown, start: Math.min(shown.start, count), end: Math.min(shown.end, count) };
  return { window: current, style: { paddingTop: current.padTop, paddingBottom: current.padBottom } };
}
