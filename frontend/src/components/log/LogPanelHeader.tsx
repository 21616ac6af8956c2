import { ChevronDown, ChevronUp, LoaderCircle, Palette, Square, SquareTerminal, Trash2 } from "lucide-react";
import { useMemo, useState } from "react";
import type { RunRecord } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { formatDuration } from "../../lib/duration";
import { lazyInPlace } from "../../lib/lazyPart";
import { useLauncherStore } from "../../store/launcherStore";
import { selectRunLogChoices, type RunLogHead } from "../../store/runs";
import { Button, buttonVariants } from "../ui/Button";
import { ElapsedTime } from "../ui/ElapsedTime";
import { Select } from "../ui/Select";
import { LogStatusLabel } from "./LogStatusLabel";

// The history menu's code is a chunk of its own (lib/lazyPart.tsx); until it
// is in, an empty box of the button's size holds its place.
const RunHistoryMenu = lazyInPlace(
  () => import("./RunHistoryMenu").then((m) => m.RunHistoryMenu),
  ({ buttonClassName }) => <span className={buttonClassName} aria-hidden="true" />,
);

const iconButton = cn(
  buttonVariants({ variant: "quiet", size: "icon" }),
  "size-7 text-ink-glyph hover:bg-slate-200/70 hover:text-slate-800 disabled:opacity-40",
  "dark:text-ink-glyph-dark dark:hover:bg-slate-800 dark:hover:text-slate-100",
);

/**
 * The log panel's header: which entry's log, the run's status, how long it
 * has run (on the page's shared clock) or its exit code and duration; stop,
 * colours, history, clear and fold.
 */
export function LogPanelHeader({
  shown,
  past,
  collapsed,
  colour,
  onColourChange,
}: {
  /** The live log shown (or, while `past` is shown, the live log of its entry). */
  shown: RunLogHead | undefined;
  /** A past run from the history shown instead of the live log. */
  past: RunRecord | null;
  collapsed: boolean;
  colour: boolean;
  onColourChange(on: boolean): void;
}) {
  const runLogs = useLauncherStore(selectRunLogChoices);
  const entries = useLauncherStore((state) => state.entries);
  const selectLog = useLauncherStore((state) => state.selectLog);
  const clearActiveLog = useLauncherStore((state) => state.clearActiveLog);
  const stopEntry = useLauncherStore((state) => state.stopEntry);
  const toggleLogPanel = useLauncherStore((state) => state.toggleLogPanel);
  const [stoppingId, setStoppingId] = useState<number | null>(null);

  const stop = (entryId: number) => {
    setStoppingId(entryId);
    // A failure is shown by the store's error notice; only the mark is cleared here.
    stopEntry(entryId)
      .catch(() => undefined)
      .finally(() => setStoppingId((current) => (current === entryId ? null : current)));
  };

  const running = !past && shown?.status === "running";
  const stopping = running && (stoppingId === shown.entryId || shown.stopping);
  // A terminal run's exit code is not known.
  const ended = past ?? (shown && !running && shown.status !== "opened" ? shown : null);
  // What the panel shows, past or live, and so what the picker names.
  const shownEntryId = past ? past.entryId : shown?.entryId;
  // The entries by their names now (a rename shows at once); the run's own
  // name for one that is gone. A past run's entry without a live log of its
  // own is an option too, so that the picker names what the panel shows.
  const options = useMemo(() => {
    const names = new Map(entries.map((entry) => [entry.id, entry.name]));
    const choices = runLogs.map(({ entryId, entryName }) => ({ entryId, entryName: names.get(entryId) ?? entryName }));
    if (past && !choices.some((choice) => choice.entryId === past.entryId)) {
      choices.unshift({ entryId: past.entryId, entryName: names.get(past.entryId) ?? past.entryName });
    }
    return choices.map((choice) => ({ value: String(choice.entryId), label: choice.entryName }));
  }, [entries, runLogs, past]);
  const historyOf = past ?? shown ?? null;
  const historyName = historyOf
    ? (options.find((option) => option.value === String(historyOf.entryId))?.label ?? historyOf.entryName)
    : "";

  return (
    <header className="flex h-11 shrink-0 items-center gap-3 border-b border-slate-300 px-4 dark:border-slate-800">
      <div className="flex shrink-0 items-center gap-2">
        <SquareTerminal className="size-4 text-sky-600 dark:text-sky-400" aria-hidden="true" />
        <h2 className="text-xs font-semibold">执行日志</h2>
      </div>
      {options.length > 0 ? (
        <Select
          aria-label="选择执行日志"
          value={shownEntryId !== undefined ? String(shownEntryId) : ""}
          onValueChange={(value) => selectLog(Number(value))}
          options={options}
          itemClassName="h-8 text-xs"
          className={cn(
            "h-7 max-w-[240px] rounded-lg border border-slate-300 bg-white/70 px-2 text-xs",
            "dark:border-slate-700 dark:bg-slate-800/70",
          )}
        />
      ) : null}

      <div className="ml-auto flex shrink-0 items-center gap-2">
        <LogStatusLabel status={past ? past.status : shown?.status} />
        {running && shown.startedAt ? (
          <ElapsedTime
            since={shown.startedAt}
            className="hidden text-xs text-ink-muted sm:inline-block dark:text-ink-muted-dark"
          />
        ) : null}
        {ended ? (
          <span className="hidden text-xs whitespace-nowrap tabular-nums sm:inline text-ink-muted dark:text-ink-muted-dark">
            {`退出码 ${ended.exitCode} · ${formatDuration(ended.durationMs)}`}
          </span>
        ) : null}
        {shown && running ? (
          <Button
            type="button"
            variant="danger"
            size="sm"
            title="终止当前运行及其子进程"
            aria-label={stopping ? "正在终止" : "终止"}
            disabled={stopping}
            onClick={() => stop(shown.entryId)}
            className="h-7 gap-1.5 px-2.5 disabled:pointer-events-auto disabled:cursor-wait"
          >
            {stopping ? (
              <LoaderCircle className="size-3.5 animate-spin" aria-hidden="true" />
            ) : (
              <Square className="size-3" fill="currentColor" aria-hidden="true" />
            )}
            <span className="hidden sm:inline">{stopping ? "正在终止" : "终止"}</span>
          </Button>
        ) : null}
        <button
          type="button"
          title="彩色输出"
          aria-label="彩色输出"
          aria-pressed={colour}
          onClick={() => onColourChange(!colour)}
          className={cn(iconButton, colour && "bg-sky-100 text-sky-700 dark:bg-sky-500/15 dark:text-sky-300")}
        >
          <Palette className="size-4" aria-hidden="true" />
        </button>
        {historyOf ? (
          <RunHistoryMenu entryId={historyOf.entryId} entryName={historyName} buttonClassName={iconButton} />
        ) : null}
        <button
          type="button"
          title="清空当前日志"
          aria-label="清空当前日志"
          disabled={!!past || !shown || shown.empty}
          onClick={clearActiveLog}
          className={iconButton}
        >
          <Trash2 className="size-4" aria-hidden="true" />
        </button>
        <button
          type="button"
          title={collapsed ? "展开日志" : "收起日志"}
          aria-label={collapsed ? "展开日志" : "收起日志"}
          aria-expanded={!collapsed}
          onClick={toggleLogPanel}
          className={iconButton}
        >
          {collapsed ? (
            <ChevronUp className="size-4" aria-hidden="true" />
          ) : (
            <ChevronDown className="size-4" aria-hidden="true" />
          )}
        </button>
      </div>
    </header>
  );
}
