/**
 * Most UTF-16 code units of output kept per run log (200 × 1024). The shell
 * hands over no more of a run's waiting output than this shows (the bridge
 * contract's logTextLimit).
 */
export const LOG_TEXT_LIMIT = 204_800;

/** Put in front of an output whose beginning was cut (13 code units). */
export const LOG_TRUNCATION_MARKER = "… 较早的日志已截断 …\n";

/**
 * Appends text to a run log's output, keeping at most `limit` (LOG_TEXT_LIMIT) code
 * units of it behind the marker. The cut falls after the first line feed at or
 * past the point `limit` units from the end, so that the kept text
 * starts with a whole line; only when no line feed follows that point within
 * the kept text (a line longer than the limit) does it fall at the point
 * itself, where it may split a surrogate pair.
 *
 * A marker left from an earlier cut sits at the very front and so falls away
 * with the next cut: there is never more than one. As the marker ends with a
 * line feed, a cut that reaches into it keeps what follows it, and the result
 * is the same however the text was split into appends.
 */
export function appendLogText(output: string, text: string, limit: number = LOG_TEXT_LIMIT): string {
  const joined = output + text;
  if (joined.length <= limit) return joined;
  const point = joined.length - limit;
  const lineFeed = joined.indexOf("\n", point);
  const start = lineFeed >= 0 && lineFeed + 1 < joined.length ? lineFeed + 1 : point;
  return LOG_TRUNCATION_MARKER + joined.slice(start);
}
