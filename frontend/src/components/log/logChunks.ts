export { CHUNK_SIZE, splitIntoChunks, type TextChunk } from "../../store/logBlocks";
import type { TextChunk } from "../../store/logBlocks";
import type { Ranges } from "../../store/logStreams";

/** A block as a log view draws it: its text and the parts of it that came on standard error. */
export interface ShownChunk extends TextChunk {
  /** UTF-16 ranges of `text`, start, end, start, end…; none for a block of standard output only. */
  stderr?: Ranges;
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
 * block whose text, standard error ranges and starting state (`stateKey`)
 * were also in the last drawing gets the same value and the same key, so
 * that the view neither works it out nor draws it again: a batch of output
 * costs the blocks it changed (the last, and the first when the front was
 * cut). Only the last drawing's blocks are kept.
 *
 * `make` gets a copy of the block's text with a buffer of its own: a slice of
 * a long string shares that string's buffer, and a block kept for many
 * drawings would keep every log text it was once cut from.
 */
export function createBlockKeeper<S, V>(
  make: (text: string, start: S, stderr: Ranges) => V,
  endOf: (value: V, start: S) => S,
  stateKey: (state: S) => string,
): (chunks: readonly ShownChunk[], first: S) => KeptBlock<V>[] {
  let kept = new Map<string, KeptEntry<V>[]>();
  let nextId = 0;
  return (chunks, first) => {
    const next = new Map<string, KeptEntry<V>[]>();
    const uses = new Map<KeptEntry<V>, number>();
    let state = first;
    const blocks = chunks.map((chunk) => {
      const stderr = chunk.stderr ?? [];
      const start = stderr.length > 0 ? `${stateKey(state)}\n${stderr.join(",")}` : stateKey(state);
      const find = (from: Map<string, KeptEntry<V>[]>) => from.get(chunk.text)?.find((entry) => entry.start === start);
      const entry = find(next) ??
        find(kept) ?? { start, value: make(ownCopy(chunk.text), state, stderr), id: nextId++ };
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
