import { PAGE_LOCALE } from "./pageLocale";

/** The full date and time of a past run, as its view is titled. */
export function historyDateTime(startedAt: string): string {
  const date = new Date(startedAt);
  if (startedAt === "" || Number.isNaN(date.getTime())) return "";
  return `${date.toLocaleDateString(PAGE_LOCALE)} ${date.toLocaleTimeString(PAGE_LOCALE, { hourCycle: "h23" })}`;
}
