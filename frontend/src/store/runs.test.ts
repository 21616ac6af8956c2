import { describe, expect, it } from "vitest";
import { result } from "../test/records";
import { stderrRangesOfPieces } from "./logStreams";
import { LOG_TEXT_LIMIT, LOG_TRUNCATION_MARKER } from "./logText";
import {
  initialRunsState,
  pendingRunLog,
  reduceRuns,
  runLogBlocks,
  selectRunLogChoices,
  selectRunLogs,
  shownRunLog,
  shownRunLogHead,
  type RunAction,
  type RunsState,
} from "./runs";

function deepFreeze<T>(value: T): T {
  if (typeof value === "object" && value !== null) {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}

const request = { entryId: 2, entryName: "部署", at: "T0" };
const past = {
  id: 5,
  entryId: 1,
  entryName: "构建",
  status: "success",
  exitCode: 0,
  error: "",
  output: "old",
  startedAt: "T-1",
  endedAt: "T-1",
  durationMs: 1,
  parameters: {},
  origin: "window",
};

const seeded = (): RunsState =>
  deepFreeze({
    ...initialRunsState,
    runStates: { 1: result(1) },
    logSessions: { 1: { ...pendingRunLog(1, "构建", "T1"), status: "success", output: "one" } },
    activeLogEntryID: 1,
    pastRun: past,
  });

describe("reduceRuns", () => {
  it.each<[string, RunAction, Partial<RunsState> | null]>([
    [
      "requested",
      { type: "requested", request },
      {
        runStates: { 1: result(1), 2: { entryId: 2, status: "running", message: "运行中", startedAt: "T0" } },
        logSessions: { ...seeded().logSessions, 2: pendingRunLog(2, "部署", "T0") },
        activeLogEntryID: 2,
        logPanelCollapsed: false,
        pastRun: null,
      },
    ],
    ["events that are none", { type: "events", events: [null, { kind: "output" }], at: "T9" }, null],
    ["history of another entry cleared", { type: "historyCleared", entryId: 3 }, null],
    ["history of the past run's entry cleared", { type: "historyCleared", entryId: 1 }, { pastRun: null }],
    ["all history cleared", { type: "historyCleared", entryId: 0 }, { pastRun: null }],
    ["log selected", { type: "logSelected", entryId: 1 }, { activeLogEntryID: 1, logPanelCollapsed: false, pastRun: null }],
    ["panel toggled", { type: "panelToggled" }, { logPanelCollapsed: true }],
  ])("%s: returns only what changed, leaving the state as it was", (_case, action, expected) => {
    const state = seeded();
    expect(reduceRuns(state, action)).toEqual(expected);
  });

  it("answer and failure of a run that no log holds any more start from the request", () => {
    const state = deepFreeze({ ...initialRunsState });
    expect(reduceRuns(state, { type: "answered", request, result: result(2, { output: "tail" }) })).toMatchObject({
      runStates: { 2: result(2, { output: "tail" }) },
      logSessions: { 2: { entryName: "部署", status: "success", output: "tail" } },
    });
    expect(reduceRuns(state, { type: "callFailed", request, error: "断开", at: "T1" })).toMatchObject({
      runStates: { 2: { status: "failed", message: "执行失败", error: "断开", startedAt: "T0", endedAt: "T1" } },
      logSessions: { 2: { ...pendingRunLog(2, "部署", "T0"), status: "failed", error: "断开", endedAt: "T1" } },
    });
  });
});

describe("selectors", () => {
  it("the sorted run logs are worked out again only when the run logs change", () => {
    const state = seeded();
    const first = selectRunLogs(state);
    expect(selectRunLogs({ ...state })).toBe(first);
    const next = { ...state, logSessions: { ...state.logSessions, 2: pendingRunLog(2, "部署", "T2") } };
    expect(selectRunLogs(next).map((log) => log.entryId)).toEqual([2, 1]);
    expect(shownRunLog({ ...next, activeLogEntryID: null })).toBe(next.logSessions[2]);
  });
});

describe("a printing run", () => {
  it("changes neither the header's view of the logs nor anything but the text and its blocks", () => {
    const apply = (state: RunsState, action: RunAction): RunsState => ({ ...state, ...reduceRuns(state, action) });
    const output = (text: string): RunAction => ({
      type: "events",
      events: [{ entryId: 2, entryName: "部署", kind: "output", stream: "stdout", text }],
      at: "T2",
    });
    let state = apply(seeded(), { type: "requested", request });
    state = apply(state, output("first\n"));
    const head = shownRunLogHead(state);
    const choices = selectRunLogChoices(state);
    for (let line = 0; line < 20_000; line += 500) {
      state = apply(state, output(`line ${line}\n`.repeat(500)));
      expect(shownRunLogHead(state)).toEqual(head);
      expect(selectRunLogChoices(state)).toBe(choices);
    }
    const log = shownRunLog(state)!;
    expect(log.output.length).toBeLessThanOrEqual(204_800 + 13);
    expect(runLogBlocks(log).length).toBe(log.output.length);
    expect(runLogBlocks(log).chunks.map((c) => c.text).join("")).toBe(log.output.slice(13));
    // A log made from another one has blocks of its own output.
    const cleared = apply(state, { type: "logCleared" });
    expect(runLogBlocks(shownRunLog(cleared)!).chunks).toEqual([]);
    expect(shownRunLogHead(cleared)).toEqual({ ...head, empty: true });
  });
});

describe("standard error in a run log", () => {
  const apply = (state: RunsState, action: RunAction): RunsState => ({ ...state, ...reduceRuns(state, action) });
  const out = (text: string, stream = "stdout", stderrRanges?: unknown) => ({
    entryId: 2,
    entryName: "部署",
    kind: "output",
    stream,
    text,
    ...(stderrRanges === undefined ? {} : { stderrRanges }),
  });
  const events = (...list: unknown[]): RunAction => ({ type: "events", events: list, at: "T2" });
  /** The texts marked as standard error in the entry's output. */
  const marked = (state: RunsState) => {
    const log = state.logSessions[2]!;
    const body = log.output.startsWith(LOG_TRUNCATION_MARKER) ? log.output.slice(LOG_TRUNCATION_MARKER.length) : log.output;
    const [ranges = []] = stderrRangesOfPieces(log.stderr, body.length, [body.length]);
    const texts: string[] = [];
    for (let i = 0; i < ranges.length; i += 2) texts.push(body.slice(ranges[i], ranges[i + 1]));
    return texts;
  };

  it.each<[string, unknown[][], string[]]>([
    ["standard output only", [[out("a\n"), out("b\n")]], []],
    ["reads of both streams, one batch", [[out("a\n"), out("错误\n", "stderr"), out("b\n"), out("c", "stderr")]], ["错误\n", "c"]],
    ["reads of both streams, several batches", [[out("a\n")], [out("e1", "stderr")], [out("e2\n", "stderr"), out("b")]], ["e1e2\n"]],
    ["a text the shell merged from both streams", [[out("x"), out("ab错误😀cd", "stdout", [2, 6])]], ["错误😀"]],
    ["ranges that do not fit the text count for nothing", [[out("abc", "stderr", [1, 9]), out("d", "stderr", [1])]], []],
    ["the stop notice is not standard error", [[out("e\n", "stderr"), out("正在终止进程…\n", "system")]], ["e\n"]],
  ])("%s", (_case, batches, expected) => {
    let state = apply(seeded(), { type: "requested", request });
    for (const batch of batches) state = apply(state, events(...batch));
    expect(marked(state)).toEqual(expected);
    if (expected.length === 0) expect(state.logSessions[2]!.stderr).toBeUndefined();
  });

  it("keeps its places when the live runs and the output positions meet after a reload", () => {
    const at = (text: string, outputEnd: number, stream = "stdout", stderrRanges?: unknown) => ({
      ...out(text, stream, stderrRanges),
      outputEnd,
    });
    const liveRun = (output: string, outputEnd: number) => ({
      type: "liveRuns" as const,
      runs: [{ entryId: 2, entryName: "部署", startedAt: "S", output, outputEnd, stopping: false, elsewhere: false }],
    });
    // Events before the live runs' answer: standard error in them stays where it is.
    let state = apply(seeded(), events(at("E1\n", 9, "stderr"), at("o\n", 11)));
    state = apply(state, liveRun("a\nb\nc\n", 6));
    expect(state.logSessions[2]!.output).toBe("a\nb\nc\nE1\no\n");
    expect(marked(state)).toEqual(["E1\n"]);
    // A merged event partly held already: its ranges move to the part not seen yet.
    state = apply(state, events(at("o\nxE2\n", 15, "stdout", [2, 3, 3, 6])));
    expect(state.logSessions[2]!.output).toBe("a\nb\nc\nE1\no\nxE2\n");
    expect(marked(state)).toEqual(["E1\n", "xE2\n"]);

    // A live run's output that goes further than the events: the marks stay on their text.
    state = apply(seeded(), events(at("E\n", 2, "stderr")));
    state = apply(state, liveRun("E\nmore\n", 7));
    expect(state.logSessions[2]!.output).toBe("E\nmore\n");
    expect(marked(state)).toEqual(["E\n"]);
  });

  it("follows the cut of a long log and forgets what the cut dropped", () => {
    let state = apply(seeded(), { type: "requested", request });
    state = apply(state, events(out("早期错误\n", "stderr"), out("o".repeat(100_000) + "\n")));
    state = apply(state, events(out("中间错误\n", "stderr"), out("p".repeat(100_000) + "\n")));
    expect(marked(state)).toEqual(["早期错误\n", "中间错误\n"]);
    state = apply(state, events(out("q".repeat(10_000) + "\n"), out("最后错误\n", "stderr")));
    expect(state.logSessions[2]!.output.startsWith(LOG_TRUNCATION_MARKER)).toBe(true);
    expect(marked(state)).toEqual(["中间错误\n", "最后错误\n"]);
    expect(state.logSessions[2]!.stderr!.ranges).toHaveLength(4);
    state = apply(state, events(out("r".repeat(LOG_TEXT_LIMIT) + "\n")));
    expect(marked(state)).toEqual([]);
    expect(state.logSessions[2]!.stderr).toBeUndefined();
  });

  it("starts again with the run and the cleared text; the answer's tail does not refill a cleared log", () => {
    let state = apply(seeded(), { type: "requested", request });
    state = apply(state, events(out("e\n", "stderr")));
    state = apply(state, { type: "logCleared" });
    expect(marked(state)).toEqual([]);
    state = apply(state, events(out("after\n")));
    expect(marked(state)).toEqual([]);
    state = apply(state, events(out("e\n", "stderr")));
    state = apply(state, { type: "logCleared" });
    state = apply(state, { type: "answered", request, result: result(2, { output: "tail" }) });
    expect(state.logSessions[2]).toMatchObject({ output: "", cleared: true });
    expect(state.logSessions[2]!.stderr).toBeUndefined();
    state = apply(state, events(out("err", "stderr"), { entryId: 2, kind: "started", timestamp: "T3" }));
    expect(state.logSessions[2]!.stderr).toBeUndefined();
  });
});
