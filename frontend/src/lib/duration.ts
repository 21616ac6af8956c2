// A run's length as people read it. The service formats the same way
// (src/core/duration.h, for notifications); both are tested against one
// table, tests/core/duration_cases.json.

/**
 * Below a second whole milliseconds ("850 ms"), below a minute seconds with
 * one decimal ("12.4 秒"), below an hour minutes and whole seconds
 * ("1 分 57 秒"), from an hour on hours and minutes ("2 小时 3 分"). Each step
 * is cut, never rounded up, so a length never reads as the next unit
 * ("60.0 秒"). A negative or unreadable length reads as 0.
 */
export function formatDuration(milliseconds: number): string {
  const ms = Number.isFinite(milliseconds) && milliseconds > 0 ? Math.floor(milliseconds) : 0;
  if (ms < 1000) return `${ms} ms`;
  if (ms < 60_000) return `${Math.floor(ms / 1000)}.${Math.floor((ms % 1000) / 100)} 秒`;
  if (ms < 3_600_000) {
    const seconds = Math.floor(ms / 1000);
    return `${Math.floor(seconds / 60)} 分 ${seconds % 60} 秒`;
  }
  const minutes = Math.floor(ms / 60_000);
  return `${Math.floor(minutes / 60)} 小时 ${minutes % 60} 分`;
}

/**
 * How long a run has been going, for a counter that changes once a second:
 * whole seconds below a minute ("0 秒", "42 秒"; a tenth that stands still
 * between the ticks would say nothing), then as formatDuration.
 */
export function elapsedText(milliseconds: number): string {
  const ms = Number.isFinite(milliseconds) && milliseconds > 0 ? milliseconds : 0;
  return ms < 60_000 ? `${Math.floor(ms / 1000)} 秒` : formatDuration(ms);
}
