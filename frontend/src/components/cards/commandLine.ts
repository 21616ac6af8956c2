// The command line a card and a list row show under an entry's name: its
// path and arguments, cut in the middle when too long. CSS can cut only at
// an end, and the end of a path is what tells two entries apart (the file
// name), so the line is shortened here, by the columns it takes in the
// monospaced face: a wide character (CJK, fullwidth forms, most emoji) takes
// two, any other one.

import type { Entry } from "../../bridge/types";
import { CARD_GAP, columnsFor, type EntryView } from "./cardWindow";

/** What stands for the part left out. */
export const ELLIPSIS = "…";

/** The entry's path and arguments, as one line. */
export function commandLine(entry: Pick<Entry, "scriptPath" | "arguments">): string {
  return entry.arguments ? `${entry.scriptPath} ${entry.arguments}` : entry.scriptPath;
}

/** Whether a code point is drawn two columns wide. */
function wide(code: number): boolean {
  return (
    (code >= 0x1100 && code <= 0x115f) ||
    (code >= 0x2e80 && code <= 0xa4cf && code !== 0x303f) ||
    (code >= 0xac00 && code <= 0xd7a3) ||
    (code >= 0xf900 && code <= 0xfaff) ||
    (code >= 0xfe30 && code <= 0xfe4f) ||
    (code >= 0xff00 && code <= 0xff60) ||
    (code >= 0xffe0 && code <= 0xffe6) ||
    (code >= 0x1f300 && code <= 0x1faff) ||
    (code >= 0x20000 && code <= 0x3fffd)
  );
}

const columnsOf = (character: string) => (wide(character.codePointAt(0)!) ? 2 : 1);

/** The columns a text takes. */
export function textColumns(text: string): number {
  let columns = 0;
  for (const character of text) columns += columnsOf(character);
  return columns;
}

/** The longest start of `characters` that fits in `room` columns. */
function fittingStart(characters: readonly string[], room: number): string[] {
  const taken: string[] = [];
  for (const character of characters) {
    room -= columnsOf(character);
    if (room < 0) break;
    taken.push(character);
  }
  return taken;
}

/**
 * The text in at most `max` columns: whole when it fits, else its start and
 * its end with ELLIPSIS between them, the end taking the larger half.
 * Characters are never split.
 */
export function shortenMiddle(text: string, max: number): string {
  if (textColumns(text) <= max) return text;
  const room = Math.max(0, max - 1);
  const characters = [...text];
  const start = fittingStart(characters, Math.floor(room / 2));
  const end = fittingStart([...characters].reverse(), room - textColumns(start.join(""))).reverse();
  return `${start.join("")}${ELLIPSIS}${end.join("")}`;
}

/** The text in at most `max` columns: whole when it fits, else its start and ELLIPSIS. */
function shortenEnd(text: string, max: number): string {
  if (textColumns(text) <= max) return text;
  return `${fittingStart([...text], max - 1).join("")}${ELLIPSIS}`;
}

/**
 * The entry's command line in at most `max` columns. A path too long is
 * shortened in its middle: its start, ELLIPSIS, its file name whole. The
 * arguments follow whole when they fit beside a start of at least an eighth
 * of the line; otherwise the path keeps at most that start (none where the
 * file name takes the room) and the arguments are cut at their end. A file
 * name too long for the line, or a bare command, is cut in the middle of
 * the whole line.
 */
export function shortCommandLine(entry: Pick<Entry, "scriptPath" | "arguments">, max: number): string {
  const line = commandLine(entry);
  if (textColumns(line) <= max) return line;
  const path = entry.scriptPath;
  const file = path.slice(path.lastIndexOf("/") + 1);
  const folder = path.slice(0, path.length - file.length);
  const args = entry.arguments ? ` ${entry.arguments}` : "";
  const fileColumns = textColumns(file);
  const leastStart = Math.min(textColumns(folder), Math.max(4, Math.floor(max / 8)));
  // The path in `room` columns: whole, or a start of the folder, ELLIPSIS and the file name.
  const shortPath = (room: number) =>
    textColumns(path) <= room
      ? path
      : `${fittingStart([...folder], room - 1 - fileColumns).join("")}${ELLIPSIS}${file}`;

  if (folder !== "" && fileColumns + 1 + leastStart + textColumns(args) <= max) {
    return shortPath(max - textColumns(args)) + args;
  }
  // Cut arguments keep at least a space and ELLIPSIS.
  const argsLeast = args ? 2 : 0;
  if (folder !== "" && fileColumns + 1 + argsLeast <= max) {
    const shown = shortPath(fileColumns + 1 + Math.min(leastStart, max - fileColumns - 1 - argsLeast));
    return shown + shortenEnd(args, max - textColumns(shown));
  }
  return shortenMiddle(line, max);
}

// Width classes. The command line is set in 11 px monospace, 6.62 px a
// column (6.7 counted); each class takes the columns that fit the narrowest
// width of its class: a card's inner width (its width less 32 px of
// spacing), a row's command column (the row less 248 px of icon, outcome,
// buttons and spacing, less its name's clamp(112px, 22%, 224px)). A line of
// a class never overflows; CSS cuts at the end what still would (a face
// wider than counted).

/**
 * A card's command line: the columns for cards at least `from` px wide (the
 * narrowest is 220). No bound lies between the cards of the default window
 * with and without a scroll bar (277 and 280 px), so the first drawing,
 * made before the grid is measured, is the one that stays.
 */
export const CARD_COMMAND_CLASSES: readonly { from: number; columns: number }[] = [
  { from: 0, columns: 28 },
  { from: 250, columns: 32 },
  { from: 270, columns: 35 },
  { from: 300, columns: 40 },
  { from: 340, columns: 45 },
  { from: 380, columns: 51 },
  { from: 460, columns: 63 },
];

/** A list row's command line: the columns for lists at least `from` px wide. */
export const ROW_COMMAND_CLASSES: readonly { from: number; columns: number }[] = [
  { from: 0, columns: 16 },
  { from: 520, columns: 23 },
  { from: 620, columns: 35 },
  { from: 760, columns: 51 },
  { from: 900, columns: 67 },
  { from: 1100, columns: 93 },
  { from: 1400, columns: 138 },
];

function classFor(classes: readonly { from: number; columns: number }[], width: number): number {
  let columns = classes[0]!.columns;
  for (const widthClass of classes) if (width >= widthClass.from) columns = widthClass.columns;
  return columns;
}

/** The width of one card in a grid of this inner width. */
export function cardWidth(gridWidth: number): number {
  const columns = columnsFor(gridWidth);
  return (gridWidth - CARD_GAP * (columns - 1)) / columns;
}

/** The command line's columns in a grid (cards) or a list (rows) of this inner width. */
export function commandColumns(view: EntryView, width: number): number {
  return view === "cards" ? classFor(CARD_COMMAND_CLASSES, cardWidth(width)) : classFor(ROW_COMMAND_CLASSES, width);
}
