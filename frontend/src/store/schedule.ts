import { SCHEDULE_INVALID_PREFIX, SYSTEMD_UNAVAILABLE } from "../texts";

/** A schedule the editor offers with one click; `normalized` is how the service saves it. */
export interface SchedulePreset {
  label: string;
  value: string;
  normalized: string;
}

export const SCHEDULE_PRESETS: readonly SchedulePreset[] = [
  { label: "每小时", value: "hourly", normalized: "*-*-* *:00:00" },
  { label: "每天 09:00", value: "*-*-* 09:00:00", normalized: "*-*-* 09:00:00" },
  { label: "工作日 09:00", value: "Mon..Fri 09:00", normalized: "Mon..Fri *-*-* 09:00:00" },
  { label: "不定时", value: "", normalized: "" },
];

/** Whether the schedule (as typed or as saved) is the preset's. */
export function isPreset(preset: SchedulePreset, schedule: string): boolean {
  const text = schedule.trim();
  return text === preset.value || text === preset.normalized;
}

/** A next run ("2026-12-17T09:00:00") as shown in full: "2026-12-17 09:00:00". */
export function fullRunTime(nextRun: string): string {
  return nextRun.replace("T", " ");
}

/** A next run as the card's badge shows it: "12-17 09:00". */
export function shortRunTime(nextRun: string): string {
  const match = /^\d{4}-(\d\d-\d\d)T(\d\d:\d\d)/.exec(nextRun);
  return match ? `${match[1]} ${match[2]}` : nextRun;
}

/**
 * The text of a refused save that is about the schedule (the service's texts
 * for an expression it does not take and for a missing systemd user
 * manager), else "".
 */
export function scheduleErrorOf(message: string): string {
  return message.startsWith(SCHEDULE_INVALID_PREFIX) || message === SYSTEMD_UNAVAILABLE ? message : "";
}
