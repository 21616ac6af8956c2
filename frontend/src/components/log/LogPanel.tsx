import { ArrowDown, ChevronDown, ChevronUp, LoaderCircle, Palette, Square, SquareTerminal, Trash2, Undo2 } from "lucide-react";
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { useShallow } from "zustand/react/shallow";
import { cn } from "../../lib/cn";
import { useLauncherStore } from "../../store/launcherStore";
import type { LogBlocks } from "../../store/logBlocks";
import { runLogBlocks, selectRunLogChoices, shownRunLog, shownRunLogHead, type RunLog } from "../../store/runs";
import { Button, buttonVariants, focusRing } from "../ui/Button";
import { Select } from "../ui/Select";
import type { RunRecord } from "../../bridge/types";
import { AnsiText } from "./AnsiText";
import { addedLineBreaks } from "./logChunks";
import { useFollowEnd } from "./useFollowEnd";
import { useLogColour } from "./logColour";
import { LogStatusLabel } from "./LogStatusLabel";
import { PAGE_LOCALE } from "./pageLocale";
import { PlainLogText } from "./PlainLogText";
import { historyDateTime, RunHistoryMenu } from "./RunHistoryMenu";
import {
  draggedLogPanelHeight,
  FOLDED_LOG_PANEL_HEIGHT,
  initialLogPanelHeight,
  readStoredHeight,
  shownLogPanelHeight,
  storeHeight,
} from "./panelHeight";
import { useFrameValue } from "./useFrameValue";

const iconButton = cn(
  buttonVariants({ variant: "quiet", size: "icon" }),
  "size-7 text-slate-500 hover:bg-slate-200/70 hover:text-slate-800 disabled:opacity-40",
  "dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100",
);

/**
 * The band at the bottom of the main column with the run log of one entry:
 * live output, status, exit code and duration; stop, clear, fold and resize.
 */
export function LogPanel() {
  // Neither changes while only the output of a run grows (see runs.ts).
  const runLogs = useLauncherStore(selectRunLogChoices);
  const shown = useLauncherStore(useShallow(shownRunLogHead));
  const activeLogEntryID = useLauncherStore((state) => state.activeLogEntryID);
  const collapsed = useLauncherStore((state) => state.logPanelCollapsed);
  const selectLog = useLauncherStore((state) => state.selectLog);
  const clearActiveLog = useLauncherStore((state) => state.clearActiveLog);
  const stopEntry = useLauncherStore((state) => state.stopEntry);
  const toggleLogPanel = useLauncherStore((state) => state.toggleLogPanel);
  const pastRun = useLauncherStore((state) => state.pastRun);
  const closePastRun = useLauncherStore((state) => state.closePastRun);
  const [colour, setColour] = useLogColour();

  const [height, setHeight] = useState(() => initialLogPanelHeight(readStoredHeight(), window.innerHeight));
  const [dragging, setDragging] = useState(false);
  const [stoppingId, setStoppingId] = useState<number | null>(null);
  const heightRef = useRef(height);
  const windowHeight = useWindowHeight();
  const shownHeight = shownLogPanelHeight(height, windowHeight);
  const drag = useRef<{ startY: number; startHeight: number } | null>(null);

  // Window-wide listeners for the resize drag, registered once for the panel's life.
  useEffect(() => {
    const move = (event: globalThis.PointerEvent) => {
      const start = drag.current;
      if (!start) return;
      const next = draggedLogPanelHeight(start.startHeight, start.startY, event.clientY, window.innerHeight);
      heightRef.current = next;
      setHeight(next);
    };
    const end = () => {
      if (!drag.current) return;
      drag.current = null;
      setDragging(false);
      document.body.style.cursor = "";
      storeHeight(heightRef.current);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
      document.body.style.cursor = "";
    };
  }, []);

  const startDrag = (event: PointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    // A drag starts from the height shown, which a small window may have lowered.
    heightRef.current = shownLogPanelHeight(heightRef.current, window.innerHeight);
    drag.current = { startY: event.clientY, startHeight: heightRef.current };
    setDragging(true);
    document.body.style.cursor = "row-resize";
  };

  const stop = (entryId: number) => {
    setStoppingId(entryId);
    // A failure is shown by the store's error notice; only the mark is cleared here.
    stopEntry(entryId)
      .catch(() => undefined)
      .finally(() => setStoppingId((current) => (current === entryId ? null : current)));
  };

  // A past run from the history replaces the live log of its entry until the user goes back.
  const past = pastRun !== null && pastRun.entryId === activeLogEntryID ? pastRun : null;
  const running = !past && shown?.status === "running";
  const stopping = running && stoppingId === shown.entryId;
  const ended = past ?? (shown && !running ? shown : null);
  const historyOf = past ?? shown ?? null;

  return (
    <section
      aria-label="执行日志"
      style={{ height: collapsed ? FOLDED_LOG_PANEL_HEIGHT : shownHeight }}
      className={cn(
        "relative flex shrink-0 flex-col border-t border-slate-300 bg-surface-logpanel text-slate-700",
        "dark:border-slate-800 dark:bg-surface-logpanel-dark dark:text-slate-200",
        !dragging && "transition-[height] duration-200",
      )}
    >
      {collapsed ? null : (
        <div
          title="上下拖动调整日志高度"
          onPointerDown={startDrag}
          className="group/handle absolute inset-x-0 -top-1.5 z-10 flex h-3 cursor-row-resize items-center justify-center"
        >
          <span
            className={
              "h-1 w-10 rounded-full bg-slate-400 opacity-60 transition-opacity " +
              "group-hover/handle:opacity-100 dark:bg-slate-600"
            }
          />
        </div>
      )}

      <header className="flex h-11 shrink-0 items-center gap-3 border-b border-slate-300 px-4 dark:border-slate-800">
        <div className="flex shrink-0 items-center gap-2">
          <SquareTerminal className="size-4 text-sky-600 dark:text-sky-400" aria-hidden="true" />
          <h2 className="text-xs font-semibold">执行日志</h2>
        </div>
        {runLogs.length > 0 ? (
          <Select
            aria-label="选择执行日志"
            value={shown ? String(shown.entryId) : ""}
            onValueChange={(value) => selectLog(Number(value))}
            options={runLogs.map((log) => ({ value: String(log.entryId), label: log.entryName }))}
            itemClassName="h-8 text-xs"
            className={cn(
              "h-7 max-w-[240px] rounded-lg border border-slate-300 bg-white/70 px-2 text-xs",
              "dark:border-slate-700 dark:bg-slate-800/70",
            )}
          />
        ) : null}

        <div className="ml-auto flex shrink-0 items-center gap-2">
          <LogStatusLabel status={past ? (past.status as RunLog["status"]) : shown?.status} />
          {ended ? (
            <span className="hidden text-xs whitespace-nowrap text-slate-500 tabular-nums sm:inline dark:text-slate-400">
              {`退出码 ${ended.exitCode} · ${ended.durationMs} ms`}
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
            onClick={() => setColour(!colour)}
            className={cn(iconButton, colour && "bg-sky-100 text-sky-700 dark:bg-sky-500/15 dark:text-sky-300")}
          >
            <Palette className="size-4" aria-hidden="true" />
          </button>
          {historyOf ? (
            <RunHistoryMenu
              entryId={historyOf.entryId}
              entryName={historyOf.entryName}
              buttonClassName={iconButton}
            />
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

      {collapsed ? null : past ? (
        <PastRunBody record={past} colour={colour} onBack={closePastRun} />
      ) : (
        <LogBody colour={colour} />
      )}
    </section>
  );
}

export { PAGE_LOCALE };

/** The window's inner height, following its resizes. */
function useWindowHeight(): number {
  const [height, setHeight] = useState(() => window.innerHeight);
  useEffect(() => {
    const resized = () => setHeight(window.innerHeight);
    window.addEventListener("resize", resized);
    return () => window.removeEventListener("resize", resized);
  }, []);
  return height;
}

/** Start time as a time of day in the page's locale (24-hour); nothing for an unreadable time. */
export function startTime(startedAt: string): string {
  if (startedAt === "") return "";
  const date = new Date(startedAt);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleTimeString(PAGE_LOCALE, { hourCycle: "h23" });
}

/**
 * The scrolling text of the shown run log. A talkative run changes the log
 * many times a second; the body takes the latest at most once per frame and
 * lays out only the blocks of text in view (see logChunks).
 */
function LogBody({ colour }: { colour: boolean }) {
  const log = useFrameValue(useLauncherStore(shownRunLog));
  // Follow the end after every change of the text or status, and when the
  // body appears (unfolding), unless the user scrolled away to read. Without
  // a log there is nothing to follow, and reading the height would lay out
  // the page before its first paint.
  const session = log ? `${log.entryId}\n${log.startedAt}` : null;
  const { ref: scroller, paused, resume } = useFollowEnd<HTMLDivElement>(log ?? null, session);
  const newLines = useNewLines(log?.output ?? "", paused, session);

  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div
        ref={scroller}
        tabIndex={0}
        aria-label="日志内容"
        className={cn(
          "min-h-0 flex-1 overflow-y-auto px-4 py-3 font-mono text-xs leading-5",
          focusRing,
          "focus-visible:-outline-offset-2",
        )}
      >
        {!log ? (
          <p className="text-slate-500 dark:text-slate-400">点击入口运行后，stdout 和 stderr 会实时显示在这里。</p>
        ) : (
          <>
            <p className="mb-1 text-[10px] text-slate-500 dark:text-slate-400">
              <span dir="auto">{log.entryName}</span>
              {log.startedAt !== "" ? <span className="ml-2">{startTime(log.startedAt)}</span> : null}
            </p>
            {log.output !== "" ? (
              <OutputText text={log.output} blocks={runLogBlocks(log)} colour={colour} />
            ) : log.status === "running" ? (
              <p className="flex items-center gap-2 text-slate-500 dark:text-slate-400">
                <span className="size-1.5 rounded-full bg-sky-500" aria-hidden="true" />
                等待进程输出…
              </p>
            ) : (
              <p className="text-slate-500 dark:text-slate-400">本次执行没有输出。</p>
            )}
            {log.error !== "" ? (
              <pre className="mt-2 font-mono break-words whitespace-pre-wrap text-red-600 [overflow-wrap:anywhere] dark:text-red-400">
                {log.error}
              </pre>
            ) : null}
          </>
        )}
      </div>
      {log && paused ? (
        <button
          type="button"
          onClick={resume}
          className={cn(
            "absolute right-5 bottom-3 inline-flex h-7 items-center gap-1 rounded-full border px-2.5 text-xs shadow-md",
            "border-slate-300 bg-white text-slate-700 hover:bg-slate-50",
            "dark:border-slate-600 dark:bg-slate-800 dark:text-slate-200 dark:hover:bg-slate-700",
            focusRing,
          )}
        >
          <ArrowDown className="size-3.5" aria-hidden="true" />
          <span className="tabular-nums">{newLines > 0 ? `回到底部 · ${newLines} 行新输出` : "回到底部"}</span>
        </button>
      ) : null}
    </div>
  );
}

/** Lines of output added while following is paused; none while following. */
function useNewLines(output: string, paused: boolean, session: string | null): number {
  const [count, setCount] = useState(0);
  const seen = useRef(output);
  useEffect(() => {
    if (paused) {
      const added = addedLineBreaks(seen.current, output);
      if (added > 0) setCount((value) => value + added);
    } else {
      setCount(0);
    }
    seen.current = output;
  }, [output, paused, session]);
  return paused ? count : 0;
}

const textClasses = "font-mono break-words whitespace-pre-wrap [overflow-wrap:anywhere]";

/** A run's output with its terminal colours, or without them when the user turned them off. */
function OutputText({ text, blocks, colour }: { text: string; blocks?: LogBlocks; colour: boolean }) {
  const Text = colour ? AnsiText : PlainLogText;
  return <Text text={text} blocks={blocks} className={textClasses} />;
}

/** A past run from the history: its output and error, marked as such, with the way back. */
function PastRunBody({ record, colour, onBack }: { record: RunRecord; colour: boolean; onBack(): void }) {
  const { ref: scroller } = useFollowEnd<HTMLDivElement>(record);
  return (
    <div
      ref={scroller}
      aria-label="历史记录"
      className="min-h-0 flex-1 overflow-y-auto px-4 py-3 font-mono text-xs leading-5"
    >
      <div className="mb-1 flex items-center gap-2 text-[10px] text-slate-500 dark:text-slate-400">
        <span className="rounded bg-amber-100 px-1.5 py-0.5 font-sans font-medium text-amber-800 dark:bg-amber-500/15 dark:text-amber-300">
          {`历史记录 · ${historyDateTime(record.startedAt)}`}
        </span>
        <span>{record.entryName}</span>
        <button
          type="button"
          onClick={onBack}
          className={cn(
            "ml-auto inline-flex items-center gap-1 rounded px-1.5 py-0.5 font-sans text-sky-700 hover:bg-sky-100",
            "dark:text-sky-300 dark:hover:bg-sky-500/15",
            focusRing,
          )}
        >
          <Undo2 className="size-3" aria-hidden="true" />
          返回实时日志
        </button>
      </div>
      {record.output !== "" ? (
        <OutputText text={record.output} colour={colour} />
      ) : (
        <p className="text-slate-500 dark:text-slate-400">本次执行没有输出。</p>
      )}
      {record.error !== "" ? (
        <pre className="mt-2 font-mono break-words whitespace-pre-wrap text-red-600 [overflow-wrap:anywhere] dark:text-red-400">
          {record.error}
        </pre>
      ) : null}
    </div>
  );
}
