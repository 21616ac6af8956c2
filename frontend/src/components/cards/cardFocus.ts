import type { KeyboardEvent } from "react";
import { isMenuKey } from "../ui/Menu";

// Arrow-key movement between entry cards, by their places on the screen:
// left and right go to the previous and next card in reading order, up and
// down to the card in the row above or below whose centre is nearest.

const CARD_SELECTOR = "[data-entry-card]";

/** The card an arrow key moves to from `card`, or null (not an arrow, or no card there). */
export function cardInDirection(card: HTMLElement, key: string): HTMLElement | null {
  const cards = [...document.querySelectorAll<HTMLElement>(CARD_SELECTOR)];
  const index = cards.indexOf(card);
  if (index < 0) return null;
  if (key === "ArrowLeft") return cards[index - 1] ?? null;
  if (key === "ArrowRight") return cards[index + 1] ?? null;
  if (key !== "ArrowUp" && key !== "ArrowDown") return null;

  const from = card.getBoundingClientRect();
  const centreX = from.left + from.width / 2;
  const down = key === "ArrowDown";
  let best: HTMLElement | null = null;
  let bestScore = Number.POSITIVE_INFINITY;
  for (const other of cards) {
    if (other === card) continue;
    const rect = other.getBoundingClientRect();
    // Only cards wholly past this one's edge in that direction.
    const gap = down ? rect.top - from.bottom : from.top - rect.bottom;
    if (gap < -1) continue;
    const score = gap * 4 + Math.abs(rect.left + rect.width / 2 - centreX);
    if (score < bestScore) {
      bestScore = score;
      best = other;
    }
  }
  return best;
}

/** What a key on an entry's card or row (not on a control inside it) does. */
export interface EntryKeyActions {
  /** Runs the entry (Enter, Space). */
  press(): void;
  /** Opens its menu (Shift+F10, the context-menu key). */
  openMenu(): void;
}

/**
 * Keys on an entry's card or list row itself: Enter or Space run it,
 * Shift+F10 or the context-menu key open its menu, arrows move to the
 * neighbouring card or row. Keys on the controls inside it are theirs.
 */
export function entryKeyDown(event: KeyboardEvent<HTMLElement>, actions: EntryKeyActions): void {
  if (event.target !== event.currentTarget || event.altKey || event.ctrlKey || event.metaKey) return;
  if (isMenuKey(event)) {
    event.preventDefault();
    actions.openMenu();
  } else if ((event.key === "Enter" || event.key === " ") && !event.shiftKey) {
    event.preventDefault();
    if (!event.repeat) actions.press();
  } else {
    const next = cardInDirection(event.currentTarget, event.key);
    if (next) {
      event.preventDefault();
      next.focus();
    }
  }
}
