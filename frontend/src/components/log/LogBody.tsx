import { ArrowDown, RotateCw, Undo2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { RunRecord } from "../../bridge/types";
import { cn } from "../../lib/cn";
import { useLauncherStore } from "../../store/launcherStore";
import { originLabel, PARAMETERS_SECTION, RUN_AGAIN } from "../../texts";
import type { LogBlocks } from "../../store/logBlocks";
import type { StderrMarks } from "../../store/logStreams";
import { runLogBlocks, shownRunLog, type RunLog } from "../../store/runs";
import { focusRing } from "../ui/Button";
import { AnsiText } from "./AnsiText";
import { addedLineBreaks } from "./logChunks";
import { PAGE_LOCALE } from "./pageLocale";
import { PlainLogText } from "./PlainLogText";
import { historyDateTime } from "./historyDateTime";
import { useFollowEnd } from "./useFollowEnd";
import { useFrameValue } from "./useFrameValue";

/** What the log panel's body shows: the shown entry's live log (read from the store), or a past run from its history. */
export type LogBodyView =
  | { kind: "live" }
  | { kind: "past"; record: RunRecord; onBack(): void };

/** Start time as a time of day in the page's locale (24-hour); nothing for an unreadable time. */
export function startTime(startedAt: string): string {
  if (startedAt === "") return "";
  const date = new Date(startedAt);
  return Number.isNaN(date.getTime()) ? "" : date.toLocaleTimeString(PAGE_LOCALE, { hourCycle: "h23" });
}

/**
 * The scrolling text of the log panel: the run's name and start, its output
 * (with or without terminal colours) and its error. A talkative live run
 * changes the log many times a second; the body takes the latest at most
 * once per frame and lays out only the blocks of text in view (see
 * logChunks). It follows the end unless the user scrolled away to read; the
 * live log then offers the way back with the count of new lines.
 */
export function LogBody({ view, colour }: { view: LogBodyView; colour: boolean }) {
  const live = view.kind === "live";
  const framed = useFrameValue(useLauncherStore((state) => (live ? shownRunLog(state) : undefined)));
  const run = live ? framed : view.record;
  // Follow the end after every change of the text or status, and when the
  // body appears (unfolding). Without a run there is nothing to follow, and
  // reading the height would lay out the page before its first paint.
  const session = live && run ? `${run.entryId}\n${run.startedAt}` : live ? null : undefined;
  const { ref: scroller, paused, resume } = useFollowEnd<HTMLDivElement>(run ?? null, session);
  const newLines = useNewLines(live ? framed : undefined, paused, session);

  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div
        ref={scroller}
        tabIndex={live ? 0 : undefined}
        aria-label={live ? "日志内容" : "历史记录"}
        className={cn(
          "min-h-0 flex-1 overflow-y-auto px-4 py-3 font-mono text-xs leading-5",
          live && [focusRing, "focus-visible:-outline-offset-2"],
        )}
      >
        {!run ? (
          <p className="text-ink-muted dark:text-ink-muted-dark">点击入口运行后，stdout 和 stderr 会实时显示在这里。</p>
        ) : (
          <>
            {view.kind === "past" ? (
              <PastCaption record={view.record} onBack={view.onBack} />
            ) : (
              <p className="mb-1 text-[10px] text-ink-muted dark:text-ink-muted-dark">
                <EntryName entryId={run.entryId} runName={run.entryName} />
                {run.startedAt !== "" ? <span className="ml-2">{startTime(run.startedAt)}</span> : null}
              </p>
            )}
            {run.output !== "" ? (
              <OutputText
                text={run.output}
                blocks={live && framed ? runLogBlocks(framed) : undefined}
                stderr={live && framed ? framed.stderr : undefined}
                colour={colour}
              />
            ) : live && framed?.cleared ? (
              <p className="text-ink-muted dark:text-ink-muted-dark">
                {run.status === "running" ? "日志已清空，等待新的输出…" : "日志已清空。"}
              </p>
            ) : live && run.status === "running" ? (
              <p className="flex items-center gap-2 text-ink-muted dark:text-ink-muted-dark">
                <span className="size-1.5 rounded-full bg-sky-500" aria-hidden="true" />
                等待进程输出…
              </p>
            ) : (
              <p className="text-ink-muted dark:text-ink-muted-dark">本次执行没有输出。</p>
            )}
            {live && framed?.stopping && run.status === "running" ? (
              <p role="status" className="mt-1 font-mono text-amber-800 dark:text-amber-400">
                正在终止进程…
              </p>
            ) : null}
            {run.error !== "" ? (
              <pre className="mt-2 font-mono break-words whitespace-pre-wrap text-red-700 [overflow-wrap:anywhere] dark:text-red-400">
                {run.error}
              </pre>
            ) : null}
          </>
        )}
      </div>
      {live && run && paused ? (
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

/** The entry's name as the catalogue has it now; the run's own for an entry that is gone. */
function EntryName({ entryId, runName }: { entryId: number; runName: string }) {
  const name = useLauncherStore((state) => state.entries.find((entry) => entry.id === entryId)?.name);
  return <span dir="auto">{name ?? runName}</span>;
}

const captionButton = cn(
  "inline-flex items-center gap-1 rounded px-1.5 py-0.5 font-sans text-sky-700 hover:bg-sky-100",
  "dark:text-sky-300 dark:hover:bg-sky-500/15",
  focusRing,
);

/**
 * A past run's title line: marked as history, with the values it ran with,
 * the way to run it again with them and the way back to the live log.
 */
function PastCaption({ record, onBack }: { record: RunRecord; onBack(): void }) {
  const rerun = useLauncherStore((state) => state.rerun);
  const values = Object.entries(record.parameters ?? {});
  return (
    <>
      <div className="mb-1 flex items-center gap-2 text-[10px] text-ink-muted dark:text-ink-muted-dark">
        <span className="rounded bg-amber-50 px-1.5 py-0.5 font-sans font-medium text-amber-800 dark:bg-amber-500/15 dark:text-amber-400">
          {`历史记录 · ${historyDateTime(record.startedAt)}`}
        </span>
        <EntryName entryId={record.entryId} runName={record.entryName} />
        {originLabel(record.origin) && (
          <span className="rounded bg-slate-100 px-1 font-sans dark:bg-slate-800">{originLabel(record.origin)}</span>
        )}
        <button type="button" onClick={() => void rerun(record)} className={cn("ml-auto", captionButton)}>
          <RotateCw className="size-3" aria-hidden="true" />
          {RUN_AGAIN}
        </button>
        <button type="button" onClick={onBack} className={captionButton}>
          <Undo2 className="size-3" aria-hidden="true" />
          返回实时日志
        </button>
      </div>
      {values.length > 0 ? (
        <dl aria-label={PARAMETERS_SECTION} className="mb-1 flex flex-wrap gap-1.5 text-[10px]">
          {values.map(([name, value]) => (
            <div
              key={name}
              className="flex max-w-full min-w-0 gap-1 rounded bg-slate-200/70 px-1.5 py-0.5 dark:bg-slate-800"
            >
              <dt className="shrink-0 text-slate-600 dark:text-slate-300">{name}</dt>
              <dd className="min-w-0 break-all whitespace-pre-wrap">{value}</dd>
            </div>
          ))}
        </dl>
      ) : null}
    </>
  );
}

/**
 * Lines of output added while following is paused; none while following.
 * Changes are followed by the run log's identity: comparing its output as
 * text would read a long log whole at every change.
 */
function useNewLines(run: RunLog | undefined, paused: boolean, session: string | null | undefined): number {
  const [count, setCount] = useState(0);
  const seen = useRef(run);
  useEffect(() => {
    if (paused) {
      const added = addedLineBreaks(seen.current?.output ?? "", run?.output ?? "");
      if (added > 0) setCount((value) => value + added);
    } else {
      setCount(0);
    }
    seen.current = run;
  }, [run, paused, session]);
  return paused ? count : 0;
}

const textClasses = "font-mono break-words whitespace-pre-wrap [overflow-wrap:anywhere]";

/**
 * A run's output with its terminal colours, or without them when the user
 * turned them off; what came on standard error in its own ink either way.
 */
function OutputText({
  text,
  blocks,
  stderr,
  colour,
}: {
  text: string;
  blocks?: LogBlocks | undefined;
  stderr?: StderrMarks | undefined;
  colour: boolean;
}) {
  const Text = colour ? AnsiText : PlainLogText;
  return <Text text={text} blocks={blocks} stderr={stderr} className={textClasses} />;
}
