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
 * The block that grew out of the last drawing's last block (its text starts
 * with that block's text, under the same starting state) is worked out anew
 * but keeps that block's key: the view draws it again in the same element
 * instead of putting in a new one. WebKit leaves a newly inserted
 * content-visibility block out of the page's text (innerText, selection,
 * find) until its next rendering update, even on screen; a new element per
 * batch would keep the newest output, for a short log all of it, out of the
 * text for a moment after every batch.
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
  let lastBlock: { text: string; entry: KeptEntry<V> } | undefined;
  let nextId = 0;
  return (chunks, first) => {
    const next = new Map<string, KeptEntry<V>[]>();
    const uses = new Map<KeptEntry<V>, number>();
    // Whether the last drawing's last block was met again as it was, or its key went to the block grown out of it.
    let lastMet = false;
    let lastTaken = false;
    let state = first;
    let lastEntry: KeptEntry<V> | undefined;
    const blocks = chunks.map((chunk) => {
      const stderr = chunk.stderr ?? [];
      const start = stderr.length > 0 ? `${stateKey(state)}\n${stderr.join(",")}` : stateKey(state);
      const find = (from: Map<string, KeptEntry<V>[]>) => from.get(chunk.text)?.find((entry) => entry.start === start);
      let entry = find(next) ?? find(kept);
      if (entry && entry === lastBlock?.entry) {
        // Its key went to the block that grew out of it: the same value under a key of its own.
        if (lastTaken) entry = { ...entry, id: nextId++ };
        lastMet = true;
      }
      if (!entry) {
        const grown =
          lastBlock !== undefined &&
          !lastMet &&
          !lastTaken &&
          // The same colour state where both begin (standard error's ranges may have grown).
          lastBlock.entry.start.split("\n")[0] === stateKey(state) &&
          chunk.text.startsWith(lastBlock.text);
        if (grown) lastTaken = true;
        entry = { start, value: make(ownCopy(chunk.text), state, stderr), id: grown ? lastBlock!.entry.id : nextId++ };
      }
      const same = next.get(chunk.text);
      if (!same) next.set(chunk.text, [entry]);
      else if (!same.includes(entry)) same.push(entry);
      // The same block shown twice (repeated output) needs a key per place.
      const use = uses.get(entry) ?? 0;
      uses.set(entry, use + 1);
      state = endOf(entry.value, state);
      lastEntry = entry;
      return { key: use === 0 ? String(entry.id) : `${entry.id}.${use}`, value: entry.value, lines: chunk.lines };
    });
    kept = next;
    const end = chunks.at(-1);
    lastBlock = end && lastEntry ? { text: end.text, entry: lastEntry } : undefined;
    return blocks;
  };
}

/** The text in a buffer of its own (a joined string is laid out anew; its slice keeps only that). */
function ownCopy(text: string): string {
  return `\n${text}`.slice(1);
}
