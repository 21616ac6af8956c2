import { useId } from "react";
import type { Entry } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { fullRunTime, isPreset, SCHEDULE_PRESETS } from "../../store/schedule";
import { nextRunText, SCHEDULE_HINT, SCHEDULE_PLACEHOLDER, SCHEDULE_SECTION } from "../../texts";

export interface ScheduleFieldProps {
  value: string;
  onChange(value: string): void;
  /** The entry as saved, for its next run while the field still holds its schedule. */
  saved: Pick<Entry, "schedule" | "nextRun"> | null;
  /** The service's refusal of the schedule, shown under the field. */
  error: string;
}

/** The editor's "定时运行" field: a few presets and the expression as free text. */
export function ScheduleField({ value, onChange, saved, error }: ScheduleFieldProps) {
  const noteId = useId();
  const unchanged = saved !== null && saved.schedule !== "" && value.trim() === saved.schedule;
  const note = error
    ? ""
    : unchanged && saved.nextRun
      ? nextRunText(fullRunTime(saved.nextRun))
      : value.trim()
        ? SCHEDULE_HINT
        : "";
  return (
    <div>
      <label htmlFor="entry-schedule" className="field-label">
        {SCHEDULE_SECTION} <span className="font-normal text-ink-muted dark:text-ink-muted-dark">（可选）</span>
      </label>
      <div role="group" aria-label={`${SCHEDULE_SECTION}预设`} className="flex flex-wrap gap-1.5">
          {SCHEDULE_PRESETS.map((preset) => {
            const chosen = isPreset(preset, value);
            return (
              <button
                key={preset.label}
                type="button"
                aria-pressed={chosen}
                onClick={() => onChange(preset.value)}
                className={cn(
                  "h-7 rounded-full border px-2.5 text-xs transition-colors",
                  chosen
                    ? "border-sky-500 bg-sky-50 text-sky-700 dark:border-sky-400 dark:bg-sky-500/10 dark:text-sky-300"
                    : "border-slate-200 text-slate-600 hover:border-slate-400 dark:border-slate-700 dark:text-slate-300",
                )}
              >
                {preset.label}
              </button>
            );
          })}
      </div>
      <input
        id="entry-schedule"
        type="text"
        autoComplete="off"
        spellCheck={false}
        placeholder={SCHEDULE_PLACEHOLDER}
        className="field-input mt-2 font-mono text-xs"
        value={value}
        aria-invalid={error ? true : undefined}
        aria-describedby={error || note ? noteId : undefined}
        onChange={(event) => onChange(event.target.value)}
      />
      {error ? (
        <p id={noteId} role="alert" className="mt-1.5 text-xs text-red-700 dark:text-red-400">
          {error}
        </p>
      ) : note ? (
        <p id={noteId} className="mt-1.5 text-xs text-ink-muted dark:text-ink-muted-dark">
          {note}
        </p>
      ) : null}
    </div>
  );
}
