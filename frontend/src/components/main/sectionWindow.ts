// Draws only the group sections of the all-entries view that lie near the
// visible part of the content area: a catalogue of many groups otherwise
// mounts every grid (each a drag-and-drop area of its own) at start-up and at
// every switch to the view. The sections not drawn are kept as padding above
// and below the drawn ones, so the scroll height stays that of the whole list.
//
// All cards have one height and a section's header one height, so a
// section's height follows from its card count and the list's width: the
// header and the row pitch are measured on the first section drawn, and the
// heights of the others are worked out from them.

import { useLayoutEffect, useState, type CSSProperties, type RefObject } from "react";
import { CARD_LAYOUT, columnsFor, followScroller, type GridLayout } from "../cards/cardWindow";

/** The gap between sections (the list's space-y-9), in px. */
export const SECTION_GAP = 36;
/** Header height (title row and its margin) assumed before the first measurement. */
const ESTIMATED_HEADER = 36;

/** The drawn sections [start, end), and the padding that stands for the rest. */
export interface SectionWindow {
  start: number;
  end: number;
  padTop: number;
  padBottom: number;
}

export interface SectionMetrics {
  /** Inner width of the list. */
  width: number;
  /** Height of a section's header, its margin included. */
  header: number;
  /** Card height plus the gap between rows. */
  pitch: number;
}

/** Height of a section of `count` cards (rows with the list layout): its header and its grid's rows. */
export function sectionHeight(count: number, metrics: SectionMetrics, layout: GridLayout = CARD_LAYOUT): number {
  const rows = Math.ceil(count / columnsFor(metrics.width, layout));
  return metrics.header + Math.max(0, rows * metrics.pitch - layout.gap);
}

/** Every section drawn, no padding. */
export function wholeList(count: number): SectionWindow {
  return { start: 0, end: count, padTop: 0, padBottom: 0 };
}

/**
 * The sections of these heights (SECTION_GAP apart) that meet the visible
 * part, widened by `overscan` px on each side. `top` is the top of the list
 * relative to the top of the visible part (negative once scrolled past).
 */
export function sectionWindow(
  heights: readonly number[],
  top: number,
  viewport: number,
  overscan: number,
): SectionWindow {
  const count = heights.length;
  if (viewport <= 0) return wholeList(count);
  const low = -top - overscan;
  const high = -top + viewport + overscan;
  let offset = 0;
  let start = count;
  let padTop = 0;
  for (let index = 0; index < count; index += 1) {
    if (offset + heights[index]! > low) {
      start = index;
      padTop = offset;
      break;
    }
    offset += heights[index]! + SECTION_GAP;
  }
  if (start === count) padTop = offset;
  let end = start;
  while (end < count && offset < high) {
    offset += heights[end]! + SECTION_GAP;
    end += 1;
  }
  let rest = 0;
  for (let index = end; index < count; index += 1) rest += heights[index]! + SECTION_GAP;
  if (start === end) {
    // Nothing drawn: the padding alone is the list, which has no gap after its last section.
    const whole = Math.max(0, padTop + rest - SECTION_GAP);
    return { start, end, padTop: Math.min(padTop, whole), padBottom: whole - Math.min(padTop, whole) };
  }
  return { start, end, padTop, padBottom: rest };
}

function sameWindow(a: SectionWindow, b: SectionWindow): boolean {
  return a.start === b.start && a.end === b.end && a.padTop === b.padTop && a.padBottom === b.padBottom;
}

/** Header and pitch measured on the first drawn section that has a card, or null. */
function measureSection(list: HTMLElement, gap: number): Pick<SectionMetrics, "header" | "pitch"> | null {
  const section = list.firstElementChild as HTMLElement | null;
  const card = section?.querySelector<HTMLElement>("[data-entry-card]");
  const grid = card?.parentElement;
  if (!section || !card || !grid || card.offsetHeight <= 0) return null;
  return {
    header: grid.getBoundingClientRect().top - section.getBoundingClientRect().top,
    pitch: card.offsetHeight + gap,
  };
}

/**
 * The sections of a list of sections with these card counts to draw, kept up
 * to date as its scroller scrolls and either changes size. The first drawing
 * takes the sections a window of the page's size could show from the top;
 * where nothing has a size (no layout, as under a test's DOM) every section is
 * drawn.
 */
export function useSectionWindow(
  listRef: RefObject<HTMLElement | null>,
  counts: readonly number[],
  layout: GridLayout = CARD_LAYOUT,
): { window: SectionWindow; style: CSSProperties } {
  const [shown, setShown] = useState<SectionWindow>(() => {
    if (typeof window === "undefined" || window.innerHeight <= 0) return wholeList(counts.length);
    const metrics = { width: window.innerWidth, header: ESTIMATED_HEADER, pitch: layout.estimatedPitch };
    return sectionWindow(
      counts.map((count) => sectionHeight(count, metrics, layout)),
      0,
      window.innerHeight,
      0,
    );
  });

  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return undefined;
    let measured: Pick<SectionMetrics, "header" | "pitch"> | null = null;
    // The first drawing takes only the sections in view; the ones around
    // them follow once it has been painted, and with every scroll.
    return followScroller(
      list,
      (scroller, wide) => {
        const viewport = scroller ? scroller.clientHeight : window.innerHeight;
        const width = list.clientWidth;
        if (viewport <= 0 || width <= 0) {
          setShown((current) => (sameWindow(current, wholeList(counts.length)) ? current : wholeList(counts.length)));
          return;
        }
        // Measured again each time: a short window makes headers and cards smaller.
        measured = measureSection(list, layout.gap) ?? measured;
        const metrics = { width, header: ESTIMATED_HEADER, pitch: layout.estimatedPitch, ...measured };
        const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
        const next = sectionWindow(
          counts.map((count) => sectionHeight(count, metrics, layout)),
          list.getBoundingClientRect().top - viewTop,
          viewport,
          // One view's height drawn on each side: a wheel's scroll, done
          // ahead of the page, finds cards there while the page catches up.
          wide ? viewport : 0,
        );
        setShown((current) => (sameWindow(current, next) ? current : next));
      },
      { viewFirst: true, measureNow: true },
    );
  }, [listRef, counts, layout]);

  const current = { ...shown, start: Math.min(shown.start, counts.length), end: Math.min(shown.end, counts.length) };
  return { window: current, style: { paddingTop: current.padTop, paddingBottom: current.padBottom } };
}
