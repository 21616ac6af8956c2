// When something happened, as a card's small tag says it.

/** The page's language: times are written in it, whatever the process's locale is. */
const LOCALE = "zh-CN";

const sameDay = (a: Date, b: Date) => a.toDateString() === b.toDateString();

/**
 * A moment in the past, short: the time of day when it was today ("10:42"),
 * "昨天" for yesterday, the month and day within this year ("3月2日"), else
 * the date ("2024/3/2"). "" for a text that is no time.
 */
export function shortWhen(iso: string, now: Date = new Date()): string {
  const date = new Date(iso);
  if (iso === "" || Number.isNaN(date.getTime())) return "";
  if (sameDay(date, now)) {
    return date.toLocaleTimeString(LOCALE, { hourCycle: "h23", hour: "2-digit", minute: "2-digit" });
  }
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (sameDay(date, yesterday)) return "昨天";
  if (date.getFullYear() === now.getFullYear()) return `${date.getMonth() + 1}月${date.getDate()}日`;
  return `${date.getFullYear()}/${date.getMonth() + 1}/${date.getDate()}`;
}

/** A moment in full, date and time of day: "2025/3/2 10:42:07"; "" for a text that is no time. */
export function fullWhen(iso: string): string {
  const date = new Date(iso);
  if (iso === "" || Number.isNaN(date.getTime())) return "";
  return `${date.toLocaleDateString(LOCALE)} ${date.toLocaleTimeString(LOCALE, { hourCycle: "h23" })}`;
}
