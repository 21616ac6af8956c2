/**
 * Most UTF-16 code units of output kept per run log (200 × 1024). The shell
 * hands over no more of a run's waiting output than this shows (the bridge
 * contract's logTextLimit).
 */
export const LOG_TEXT_LIMIT = 204_800;

/** Put in front of an output whose beginning was cut (13 code units). */
export const LOG_TRUNCATION_MARKER = "… 较早的日志已截断 …\n";

/**
 * Appends text to a run log's output, keeping at most LOG_TEXT_LIMIT code
 * units of it behind the marker. A marker left from an earlier cut sits at the
 * very front and so falls away with the next cut: there is never more than
 * one. The cut counts code units and may split a surrogate pair.
 */
export function appendLogText(output: string, text: string): string {
  const joined = output + text;
  if (joined.length <= LOG_TEXT_LIMIT) return joined;
  return LOG_TRUNCATION_MARKER + joined.slice(joined.length - LOG_TEXT_LIMIT);
}
