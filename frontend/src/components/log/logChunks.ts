/**
 * A long log is drawn as blocks of whole lines, each laid out only while it
 * is on screen (content-visibility), so that a new batch of output costs the
 * lines in view, not the 200k characters the log keeps. A block ends at the
 * first line break after CHUNK_SIZE code units; a line longer than that stays
 * whole in one block.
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
  const chunks: TextChunk[] = [];
  let start = 0;
  while (start < text.length) {
    const breakAt = text.indexOf("\n", start + size - 1);
    const end = breakAt < 0 ? text.length : breakAt + 1;
    const piece = text.slice(start, end);
    chunks.push({ text: piece, lines: countLines(piece) });
    start = end;
  }
  return chunks;
}

/** Lines a block shows: its line breaks, plus one for a last line without one. */
function countLines(piece: string): number {
  let lines = 0;
  for (let at = piece.indexOf("\n"); at >= 0; at = piece.indexOf("\n", at + 1)) lines++;
  return piece.endsWith("\n") ? lines : lines + 1;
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
