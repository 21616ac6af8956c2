// Which parts of a run log's output came on standard error, so that the log
// view can tint them. Ranges are kept as one flat list of UTF-16 code unit
// offsets, start, end, start, end…, ascending and apart (a range that ends
// where the next starts is one range).

/** Ranges [start, end) as one flat list, ascending and apart. */
export type Ranges = readonly number[];

/**
 * Where standard error lies in a run log's output. Offsets count the units
 * appended since the log began, so that a cut at the front moves nothing:
 * the output (without the cut's marker) ends at `end`.
 */
export interface StderrMarks {
  readonly end: number;
  /** Only ranges that reach into the output kept. */
  readonly ranges: Ranges;
}

/** Appends [start, end) to ranges, joining it to the last one when they touch. */
function pushRange(ranges: number[], start: number, end: number): void {
  if (end <= start) return;
  if (ranges.length > 0 && ranges[ranges.length - 1]! >= start) {
    ranges[ranges.length - 1] = Math.max(ranges[ranges.length - 1]!, end);
  } else {
    ranges.push(start, end);
  }
}

/**
 * The standard error ranges of an output event's text of `length` units: its
 * `stderrRanges` when the event has them (a text the shell merged from both
 * streams) and they fit the text, else all of it when its stream is stderr,
 * else none.
 */
export function eventStderrRanges(stream: string, stderrRanges: unknown, length: number): number[] {
  if (Array.isArray(stderrRanges) && stderrRanges.length > 0) {
    const fits =
      stderrRanges.length % 2 === 0 &&
      stderrRanges.every(
        (at, i) => Number.isInteger(at) && at >= (i > 0 ? stderrRanges[i - 1] : 0) && at <= length,
      );
    if (!fits) return [];
    const ranges: number[] = [];
    for (let i = 0; i < stderrRanges.length; i += 2) {
      pushRange(ranges, stderrRanges[i], stderrRanges[i + 1]);
    }
    return ranges;
  }
  return stream === "stderr" && length > 0 ? [0, length] : [];
}

/** Texts of one run waiting to be appended together, with their standard error ranges joined. */
export class HeldStderr {
  private length = 0;
  readonly ranges: number[] = [];

  /** A text of `length` units whose ranges are relative to it. */
  add(length: number, ranges: Ranges): void {
    for (let i = 0; i < ranges.length; i += 2) {
      pushRange(this.ranges, this.length + ranges[i]!, this.length + ranges[i + 1]!);
    }
    this.length += length;
  }
}

/**
 * The marks after `length` units were appended to the output, `ranges` of
 * them (relative to the appended text) from standard error; `kept` is the
 * output's length after the append, without the cut's marker. Undefined
 * when no standard error is left in the output.
 */
export function appendStderrMarks(
  marks: StderrMarks | undefined,
  length: number,
  ranges: Ranges,
  kept: number,
): StderrMarks | undefined {
  const start = marks?.end ?? 0;
  const end = start + length;
  const keptFrom = end - kept;
  const next: number[] = [];
  const old = marks?.ranges ?? [];
  for (let i = 0; i < old.length; i += 2) {
    if (old[i + 1]! > keptFrom) pushRange(next, Math.max(old[i]!, keptFrom), old[i + 1]!);
  }
  for (let i = 0; i < ranges.length; i += 2) {
    const end = start + ranges[i + 1]!;
    if (end > keptFrom) pushRange(next, Math.max(start + ranges[i]!, keptFrom), end);
  }
  return next.length > 0 ? { end, ranges: next } : undefined;
}

/**
 * The ranges of each of consecutive pieces of an output of `kept` units
 * (without the cut's marker), the pieces' lengths given in order from the
 * output's start; each piece's ranges relative to it. One pass over the
 * marks for all pieces.
 */
export function stderrRangesOfPieces(
  marks: StderrMarks | undefined,
  kept: number,
  lengths: readonly number[],
): Ranges[] {
  const none: Ranges = [];
  if (!marks || marks.ranges.length === 0) return lengths.map(() => none);
  const base = marks.end - kept;
  const { ranges } = marks;
  let next = 0;
  let from = 0;
  return lengths.map((length) => {
    const to = from + length;
    const out: number[] = [];
    // Ranges that end before this piece are behind every later piece too.
    while (next < ranges.length && ranges[next + 1]! - base <= from) next += 2;
    for (let i = next; i < ranges.length && ranges[i]! - base < to; i += 2) {
      const start = Math.max(ranges[i]! - base, from);
      const end = Math.min(ranges[i + 1]! - base, to);
      if (end > start) out.push(start - from, end - from);
    }
    from = to;
    return out.length > 0 ? out : none;
  });
}
