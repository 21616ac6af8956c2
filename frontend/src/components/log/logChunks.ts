/**
 * A long log is drawn as blocks of whole lines, each laid out only while it
 * is on screen (content-visibility), so that a new batch of output costs the
 * lines in view, not the 200k characters the log keeps.
 *
 * Where a block ends depends only on the lines themselves, never on where the
 * text starts: a block ends after a boundary line (about one in CHUNK_SIZE
 * code units of varied output is one, decided by a hash of the line's text;
 * a line at least that long always is), or once it holds 4 × CHUNK_SIZE.
 * When the front of a log is cut, the blocks after the first are the same
 * texts as before, so the views keep what they drew of them. A line longer
 * than a block stays whole.
 */
export const CHUNK_SIZE = 8192;

export interface TextChunk {
  /** The block's text, ending with its line break (all but maybe the last). */
  text: string;
  /** How many lines it shows: the height that stands in for it off screen. */
  lines: number;
}

/** Splits text into blocks of whole lines; their texts joined are the text. */
export function splitIntoChunks(text: string, size: number = CHUNK_SIZE): TextChunk[] {
  const most = size * 4;
  const chunks: TextChunk[] = [];
  let start = 0;
  let lines = 0;
  for (let lineStart = 0; lineStart < text.length; ) {
    const breakAt = text.indexOf("\n", lineStart);
    if (breakAt < 0) break;
    lines++;
    if (breakAt + 1 - start >= most || isBoundaryLine(text, lineStart, breakAt, size)) {
      chunks.push({ text: text.slice(start, breakAt + 1), lines });
      start = breakAt + 1;
      lines = 0;
    }
    lineStart = breakAt + 1;
  }
  if (start < text.length) {
    const rest = text.slice(start);
    chunks.push({ text: rest, lines: rest.endsWith("\n") ? lines : lines + 1 });
  }
  return chunks;
}

/**
 * Whether the line text[from, to) ends a block: with a chance of about
 * (its length + 1) / spacing, taken from a hash of its text (FNV-1a), so
 * that boundary lines come about every `spacing` code units of varied
 * output, and a line at least that long always is one.
 */
function isBoundaryLine(text: string, from: number, to: number, spacing: number): boolean {
  if (to - from + 1 >= spacing) return true;
  let hash = 0x811c9dc5;
  for (let at = from; at < to; at++) hash = Math.imul(hash ^ text.charCodeAt(at), 0x01000193);
  return (hash >>> 0) % spacing < to - from + 1;
}

/**
 * Groups lines of the given lengths into blocks of at least `size` code units
 * (the last may be smaller): the index after each block's last line.
 */
export function groupLines(lengths: readonly number[], size: number = CHUNK_SIZE): number[] {
  const ends: number[] = [];
  let sum = 0;
  lengths.forEach((length, index) => {
    sum += length + 1;
    if (sum >= size) {
      ends.push(index + 1);
      sum = 0;
    }
  });
  if (ends.at(-1) !== lengths.length && lengths.length > 0) ends.push(lengths.length);
  return ends;
}

/** How much of the end of the earlier text is looked for in a later text whose front was cut. */
const OVERLAP_PROBE = 256;

/**
 * Line breaks that `after` adds to `before`, a log's output some time earlier:
 * what follows `before` when `after` extends it, or, when the front of the log
 * was cut meanwhile, what follows the last place where the end of `before`
 * shows up again. A log emptied or replaced counts all of its line breaks.
 */
export function addedLineBreaks(before: string, after: string): number {
  let from = 0;
  if (after.length >= before.length && after.startsWith(before)) {
    from = before.length;
  } else if (before !== "") {
    const probe = before.slice(-OVERLAP_PROBE);
    const at = after.lastIndexOf(probe);
    if (at >= 0) from = at + probe.length;
  }
  let breaks = 0;
  for (let at = after.indexOf("\n", from); at >= 0; at = after.indexOf("\n", at + 1)) breaks++;
  return breaks;
}

/** One block as a view draws it: a key for React that stays with the block, and what the view made of its text. */
export interface KeptBlock<V> {
  key: string;
  value: V;
  lines: number;
}

interface KeptEntry<V> {
  start: string;
  value: V;
  id: number;
}

/**
 * Keeps what a view made of a log's blocks from one drawing to the next. A
 * block whose text and starting state (`stateKey`) were also in the last
 * drawing gets the same value and the same key, so that the view neither
 * works it out nor draws it again: a batch of output costs the blocks it
 * changed (the last, and the first when the front was cut). Only the last
 * drawing's blocks are kept.
 *
 * `make` gets a copy of the block's text with a buffer of its own: a slice of
 * a long string shares that string's buffer, and a block kept for many
 * drawings would keep every log text it was once cut from.
 */
export function createBlockKeeper<S, V>(
  make: (text: string, start: S) => V,
  endOf: (value: V, start: S) => S,
  stateKey: (state: S) => string,
): (chunks: readonly TextChunk[], first: S) => KeptBlock<V>[] {
  let kept = new Map<string, KeptEntry<V>[]>();
  let nextId = 0;
  return (chunks, first) => {
    const next = new Map<string, KeptEntry<V>[]>();
    const uses = new Map<KeptEntry<V>, number>();
    let state = first;
    const blocks = chunks.map((chunk) => {
      const start = stateKey(state);
      const find = (from: Map<string, KeptEntry<V>[]>) => from.get(chunk.text)?.find((entry) => entry.start === start);
      const entry = find(next) ??
        find(kept) ?? { start, value: make(ownCopy(chunk.text), state), id: nextId++ };
      const same = next.get(chunk.text);
      if (!same) next.set(chunk.text, [entry]);
      else if (!same.includes(entry)) same.push(entry);
      // The same block shown twice (repeated output) needs a key per place.
      const use = uses.get(entry) ?? 0;
      uses.set(entry, use + 1);
      state = endOf(entry.value, state);
      return { key: use === 0 ? String(entry.id) : `${entry.id}.${use}`, value: entry.value, lines: chunk.lines };
    });
    kept = next;
    return blocks;
  };
}

/** The text in a buffer of its own (a joined string is laid out anew; its slice keeps only that). */
function ownCopy(text: string): string {
  return `\n${text}`.slice(1);
}
