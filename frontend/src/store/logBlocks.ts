import { LOG_TEXT_LIMIT, LOG_TRUNCATION_MARKER } from "./logText";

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

/** Lines a piece of text shows: its line breaks, plus one for a last line without one. */
function countLines(piece: string): number {
  let lines = 0;
  for (let at = piece.indexOf("\n"); at >= 0; at = piece.indexOf("\n", at + 1)) lines++;
  return piece.endsWith("\n") ? lines : lines + 1;
}

/**
 * A run's output as the page keeps it while the run prints: the same text
 * as appendLogText keeps, held as blocks of whole lines (splitIntoChunks)
 * behind the cut's marker. A batch of output makes new strings only for
 * what it changes (its own text, the last block it extends, and the first
 * block when the front is cut) instead of a new string of the whole log,
 * 200k characters, on every batch; the log views draw these blocks as they
 * are.
 */
export interface LogBlocks {
  /** Whether the text starts with LOG_TRUNCATION_MARKER, in front of the blocks. */
  readonly cut: boolean;
  readonly chunks: readonly TextChunk[];
  /** Length of the whole text, the marker included (UTF-16 code units). */
  readonly length: number;
}

/** The blocks of a whole output text. */
export function logBlocksOf(text: string): LogBlocks {
  const cut = text.startsWith(LOG_TRUNCATION_MARKER);
  return {
    cut,
    chunks: splitIntoChunks(cut ? text.slice(LOG_TRUNCATION_MARKER.length) : text),
    length: text.length,
  };
}

/**
 * The whole text. Joined piece by piece: JavaScript engines join strings
 * lazily, so this copies nothing until the characters are read.
 */
export function logBlocksText(blocks: LogBlocks): string {
  let text = blocks.cut ? LOG_TRUNCATION_MARKER : "";
  for (const chunk of blocks.chunks) text += chunk.text;
  return text;
}

/**
 * appendLogText on blocks: logBlocksText of the answer is
 * appendLogText(logBlocksText(blocks), text, limit), cut at the same place.
 */
export function appendLogBlocks(blocks: LogBlocks, text: string, limit: number = LOG_TEXT_LIMIT): LogBlocks {
  if (text === "") return blocks;
  // The last block takes the new text in and ends where its lines say.
  const last = blocks.chunks.at(-1);
  const chunks = [...blocks.chunks.slice(0, -1), ...splitIntoChunks(last ? last.text + text : text)];
  const length = blocks.length + text.length;
  if (length <= limit) return { cut: blocks.cut, chunks, length };

  // As appendLogText: keep what follows the first line feed at or past
  // `point`, or from `point` itself when no line feed follows it before the
  // end. A marker in front ends with a line feed.
  const point = length - limit;
  const front = blocks.cut ? LOG_TRUNCATION_MARKER.length : 0;
  let start = point;
  if (point < front) {
    start = front;
  } else {
    for (let index = 0, at = front; index < chunks.length; at += chunks[index]!.text.length, index++) {
      const chunk = chunks[index]!.text;
      if (at + chunk.length <= point) continue;
      const lineFeed = chunk.indexOf("\n", Math.max(0, point - at));
      if (lineFeed < 0) continue;
      if (at + lineFeed + 1 < length) start = at + lineFeed + 1;
      break;
    }
  }
  const kept: TextChunk[] = [];
  for (let index = 0, at = front; index < chunks.length; at += chunks[index]!.text.length, index++) {
    const chunk = chunks[index]!;
    const end = at + chunk.text.length;
    if (end <= start) continue;
    if (at >= start) {
      kept.push(chunk);
    } else {
      const piece = chunk.text.slice(start - at);
      kept.push({ text: piece, lines: countLines(piece) });
    }
  }
  return { cut: true, chunks: kept, length: LOG_TRUNCATION_MARKER.length + length - start };
}
