// Where keyboard focus goes back to when a dialog closes. A dialog opened
// from a pop-up menu item would otherwise hand focus back to that item, which
// is gone with its menu, and focus would fall to the document's body.

let menuTrigger: { element: HTMLElement; at: number } | null = null;

// A choice made longer ago than this did not open the dialog now opening.
const MENU_CHOICE_WINDOW_MS = 1_000;

/** Remembers the trigger of the menu that holds `item`, as the item is chosen. */
export function rememberMenuTrigger(item: Element | null): void {
  const menu = item?.closest("[role=menu]");
  const triggerId = menu?.getAttribute("aria-labelledby");
  const trigger = triggerId ? document.getElementById(triggerId) : null;
  menuTrigger = trigger ? { element: trigger, at: Date.now() } : null;
}

/**
 * The element that should have focus back when a dialog opening now closes:
 * the trigger of the menu whose item opened it, else what had focus.
 */
export function takeReturnTarget(): HTMLElement | null {
  const remembered = menuTrigger;
  menuTrigger = null;
  if (remembered && Date.now() - remembered.at <= MENU_CHOICE_WINDOW_MS && remembered.element.isConnected) {
    return remembered.element;
  }
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || active === document.body || active.closest("[role=menu]")) return null;
  return active;
}

let savedItem: string | null = null;

/**
 * Names the element that should have focus when the dialog now open closes:
 * the item a save made or changed (a CSS selector, looked up at the close,
 * when the saved item is drawn). Without it, or when no such element is
 * shown, focus goes where takeReturnTarget says.
 */
export function focusAfterClose(selector: string): void {
  savedItem = selector;
}

/** The element named by focusAfterClose, if it is shown; forgets the name. */
export function takeSavedItem(): HTMLElement | null {
  const selector = savedItem;
  savedItem = null;
  return selector ? document.querySelector<HTMLElement>(selector) : null;
}

/**
 * Whether nothing has the focus: it fell to the document's body (or to
 * nothing) with the element that had it, which went with a dialog. Focus
 * that is given back a moment after a close goes back only then: an element
 * focused meanwhile (the user's choice) keeps it.
 */
export function focusIsLost(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || !active.isConnected;
}
