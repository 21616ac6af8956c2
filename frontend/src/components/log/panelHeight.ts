// Height rules of the log panel, kept apart from the view so they are tested alone.

/** Local-storage key of the unfolded height, a decimal whole number of pixels. */
export const LOG_PANEL_HEIGHT_KEY = "talvane-log-panel-height";
export const DEFAULT_LOG_PANEL_HEIGHT = 230;
export const MIN_LOG_PANEL_HEIGHT = 140;
/**
 * The unfolded panel leaves at least this much of the window above it: the
 * main header (at most 78 px), the content area's 28 px top space, a group's
 * heading in the all-entries view (34 px) and one row of cards that have run
 * (164 px, their last result shown), with a little to spare.
 */
export const LOG_PANEL_TOP_RESERVE = 320;
/**
 * At this window height and below the page is compact (index.css, `short`):
 * 16 px top space, a 28 px heading, cards of 140 px. The panel then leaves
 * two rows of cards above it: the header (at most 78 px), 16 + 28, two rows
 * (140 + 16 + 140) and a little to spare.
 */
export const COMPACT_HEIGHT = 640;
export const LOG_PANEL_TWO_ROWS_RESERVE = 420;
/** Height of the folded panel: the header alone. */
export const FOLDED_LOG_PANEL_HEIGHT = 44;

/**
 * The highest the unfolded panel may be, never below the minimum: the window
 * less the top reserve (a row of cards), and in a shorter window less: at
 * COMPACT_HEIGHT it leaves two rows, and between there and the height where
 * the reserves meet it gives back two pixels for each pixel the window loses,
 * so it never jumps as the window is resized.
 */
export function maxLogPanelHeight(windowHeight: number): number {
  const oneRow = windowHeight - LOG_PANEL_TOP_RESERVE;
  const twoRows = 2 * windowHeight - COMPACT_HEIGHT - LOG_PANEL_TWO_ROWS_RESERVE;
  return Math.max(MIN_LOG_PANEL_HEIGHT, Math.min(oneRow, twoRows));
}

/**
 * The height the panel starts with: a stored number that is finite and at
 * least the minimum, else the default; in both cases at most the upper bound.
 */
export function initialLogPanelHeight(stored: string | null, windowHeight: number): number {
  const value = Number(stored ?? 0);
  const wanted = Number.isFinite(value) && value >= MIN_LOG_PANEL_HEIGHT ? value : DEFAULT_LOG_PANEL_HEIGHT;
  return Math.min(maxLogPanelHeight(windowHeight), wanted);
}

/**
 * The height during a resize drag: the start height plus how far the pointer
 * has moved up, held between the minimum and the upper bound.
 */
export function draggedLogPanelHeight(
  startHeight: number,
  startY: number,
  pointerY: number,
  windowHeight: number,
): number {
  const wanted = startHeight + (startY - pointerY);
  return Math.min(maxLogPanelHeight(windowHeight), Math.max(MIN_LOG_PANEL_HEIGHT, wanted));
}

/**
 * The height the panel is drawn at: the chosen one, but never more than the
 * window leaves it; a window that grows again gives the chosen height back.
 */
export function shownLogPanelHeight(height: number, windowHeight: number): number {
  return Math.min(height, maxLogPanelHeight(windowHeight));
}

export function readStoredHeight(): string | null {
  try {
    return window.localStorage.getItem(LOG_PANEL_HEIGHT_KEY);
  } catch {
    return null;
  }
}

export function storeHeight(height: number): void {
  try {
    window.localStorage.setItem(LOG_PANEL_HEIGHT_KEY, String(Math.round(height)));
  } catch {
    // Storage switched off: the height lasts for this session only.
  }
}
