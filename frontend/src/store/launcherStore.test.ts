import { waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import type { AppState, Entry, ExecutionEvent, ExecutionResult, Group, LiveRun } from "../bridge/types";
import { entry, group, result } from "../test/records";
import { deferred, fakeBridge } from "../test/fakeBridge";
import { createLauncherStore, type LauncherStore } from "./launcherStore";
import { LOG_TEXT_LIMIT, LOG_TRUNCATION_MARKER } from "./logText";
import { pendingRunLog } from "./runs";

const NOW = Date.parse("2025-03-01T10:00:00.000Z");
const NOW_ISO = "2025-03-01T10:00:00.000Z";

const event = (entryId: number, kind: string, fields: Partial<ExecutionEvent> = {}): ExecutionEvent => ({
  entryId,
  entryName: `e${entryId}`,
  kind,
  stream: "stdout",
  text: "",
  status: "running",
  error: "",
  exitCode: 0,
  timestamp: "",
  durationMs: 0,
  outputEnd: 0,
  stderrRanges: [],
  ...fields,
});

/** A scheduler whose frames run only when the test says so. */
function manualFrames() {
  let pending: (() => void) | null = null;
  return {
    schedule: (callback: () => void) => {
      pending = callback;
      return () => {
        pending = null;
      };
    },
    run() {
      const callback = pending;
      pending = null;
      callback?.();
    },
    get waiting() {
      return pending !== null;
    },
  };
}

let frames: ReturnType<typeof manualFrames>;
let store: ReturnType<typeof createLauncherStore>;
const state = () => store.getState();

function seeded(groups: Group[], entries: Entry[], extra: Partial<LauncherStore> = {}) {
  store.setState({ groups, entries, loading: false, ...extra });
}

beforeEach(() => {
  frames = manualFrames();
  store = createLauncherStore({ now: () => NOW, schedule: frames.schedule });
});

describe("load", () => {
  it.each([
    ["full snapshot", { groups: [group(1)], entries: [entry(1, 1)], settings: [] }, [1], [1]],
    ["missing lists", { groups: null, settings: null }, [], []],
    ["no snapshot at all", null, [], []],
  ])("%s", async (_case, snapshot, groupIds, entryIds) => {
    seeded([group(9)], [entry(9, 9)], { loadError: "old" });
    fakeBridge.reply("GetState", () => snapshot);
    const loading = state().load();
    expect(state()).toMatchObject({ loading: true, loadError: "" });
    await loading;
    expect(state().groups.map((g) => g.id)).toEqual(groupIds);
    expect(state().entries.map((e) => e.id)).toEqual(entryIds);
    expect(state()).toMatchObject({ loading: false, loadError: "" });
  });

  it("a load asked for while one runs joins it; a later one asks again", async () => {
    const answer = deferred<AppState>();
    fakeBridge.reply("GetState", () => answer.promise);
    const first = state().load();
    const second = state().load();
    expect(fakeBridge.callsOf("GetState")).toHaveLength(1);
    answer.resolve({ groups: [group(1)], entries: [], settings: [] });
    await Promise.all([first, second]);
    expect(state()).toMatchObject({ loading: false, loadError: "" });
    expect(state().groups.map((g) => g.id)).toEqual([1]);
    fakeBridge.reply("GetState", () => ({ groups: [group(2)], entries: [], settings: [] }));
    await state().load();
    expect(fakeBridge.callsOf("GetState")).toHaveLength(2);
    expect(state().groups.map((g) => g.id)).toEqual([2]);
  });

  it("keeps the lists and run data on failure and reports the text", async () => {
    const logs = { 9: pendingRunLog(9, "e9", NOW_ISO) };
    seeded([group(9)], [entry(9, 9)], { logSessions: logs, activeLogEntryID: 9 });
    const before = state();
    fakeBridge.fail("GetState", "database is locked");
    await state().load();
    expect(state()).toMatchObject({ loading: false, loadError: "database is locked", activeLogEntryID: 9 });
    expect(state().groups).toBe(before.groups);
    expect(state().entries).toBe(before.entries);
    expect(state().logSessions).toBe(logs);
  });
});

describe("catalogue actions", () => {
  const moved = { ...entry(2, 3), name: "moved" };
  const cases = [
    {
      action: "createGroup",
      method: "CreateGroup",
      answer: group(4, "新"),
      run: (s: LauncherStore) => s.createGroup({ name: "新", icon: "" }),
      groups: [1, 2, 3, 4],
      entries: [1, 2, 3],
      notice: "分组已创建",
    },
    {
      action: "updateGroup",
      method: "UpdateGroup",
      answer: group(2, "改"),
      run: (s: LauncherStore) => s.updateGroup(2, { name: "改", icon: "" }),
      groups: [1, 2, 3],
      entries: [1, 2, 3],
      notice: "分组已保存",
    },
    {
      action: "deleteGroup",
      method: "DeleteGroup",
      answer: null,
      run: (s: LauncherStore) => s.deleteGroup(1),
      groups: [2, 3],
      entries: [3],
      notice: "分组已删除",
    },
    {
      action: "createEntry",
      method: "CreateEntry",
      answer: entry(4, 1),
      run: (s: LauncherStore) => s.createEntry({ ...entry(4, 1) }),
      groups: [1, 2, 3],
      entries: [1, 2, 3, 4],
      notice: "入口已创建",
    },
    {
      action: "updateEntry",
      method: "UpdateEntry",
      answer: { ...entry(2, 1), name: "改" },
      run: (s: LauncherStore) => s.updateEntry(2, { ...entry(2, 1), name: "改" }),
      groups: [1, 2, 3],
      entries: [1, 2, 3],
      notice: "入口已保存",
    },
    {
      action: "deleteEntry",
      method: "DeleteEntry",
      answer: null,
      run: (s: LauncherStore) => s.deleteEntry(2),
      groups: [1, 2, 3],
      entries: [1, 3],
      notice: "入口已删除",
    },
    {
      action: "moveEntry",
      method: "MoveEntry",
      answer: moved,
      run: (s: LauncherStore) => s.moveEntry(2, 3),
      groups: [1, 2, 3],
      entries: [1, 2, 3],
      notice: "入口已移动",
    },
  ] as const;

  beforeEach(() => {
    // Entries 1 and 2 in group 1, entry 3 in group 2; entry 2 has run before.
    seeded([group(1), group(2), group(3)], [entry(1, 1), entry(2, 1), entry(3, 2)], {
      logSessions: { 2: pendingRunLog(2, "e2", NOW_ISO) },
      runStates: { 2: result(2) },
    });
  });

  it.each(cases)("$action applies the answer in place and announces it", async (c) => {
    const runStates = state().runStates;
    const logSessions = state().logSessions;
    fakeBridge.reply(c.method, () => c.answer);
    const returned = await c.run(state());
    if (c.answer && c.action !== "moveEntry") expect(returned).toEqual(c.answer);
    expect(state().groups.map((g) => g.id)).toEqual(c.groups);
    expect(state().entries.map((e) => e.id)).toEqual(c.entries);
    if (c.answer) {
      const list: { id: number }[] = "groupId" in c.answer ? state().entries : state().groups;
      expect(list.find((item) => item.id === c.answer.id)).toEqual(c.answer);
    }
    expect(state().notice).toEqual({ id: NOW, tone: "success", message: c.notice });
    // Run data of removed entries stays.
    expect(state().runStates).toBe(runStates);
    expect(state().logSessions).toBe(logSessions);
  });

  it.each(cases)("$action fails with the service's error and changes nothing", async (c) => {
    const before = state();
    fakeBridge.fail(c.method, "所属分组不存在");
    await expect(c.run(state())).rejects.toThrow("所属分组不存在");
    expect(state()).toBe(before);
  });

  it.each([
    { case: "found nowhere", check: () => false, tone: "warning", message: "已保存。找不到命令 deploy-tool：它可能尚未安装" },
    { case: "found", check: () => true, tone: "success", message: null },
    { case: "not known", check: () => Promise.reject(new Error("调用失败")), tone: "success", message: null },
  ] as const)("a saved entry whose command is $case: $tone notice; it is saved either way", async ({ check, tone, message }) => {
    const saved = { ...entry(4, 1), scriptPath: " deploy-tool ", workingDirectory: "/srv" };
    fakeBridge.reply("CreateEntry", () => saved).reply("UpdateEntry", () => ({ ...saved, id: 2 })).reply("CheckCommand", check);
    await state().createEntry({ ...saved });
    expect(fakeBridge.callsOf("CheckCommand")).toEqual([[" deploy-tool ", "/srv"]]);
    expect(state().entries.map((e) => e.id)).toEqual([1, 2, 3, 4]);
    expect(state().notice).toEqual({ id: NOW, tone, message: message ?? "入口已创建" });
    await state().updateEntry(2, { ...saved });
    expect(fakeBridge.callsOf("CheckCommand")).toHaveLength(2);
    expect(state().notice).toEqual({ id: NOW, tone, message: message ?? "入口已保存" });
  });

  it("never changes a list in place", async () => {
    const groups = state().groups;
    const entries = state().entries;
    const snapshot = structuredClone({ groups, entries });
    for (const c of cases) {
      fakeBridge.reply(c.method, () => c.answer);
      await c.run(state());
    }
    expect({ groups, entries }).toEqual(snapshot);
  });
});

describe("reorders", () => {
  beforeEach(() => {
    seeded(
      [group(1), group(2), group(3)],
      [entry(1, 1), entry(5, 2), entry(2, 1), entry(6, 2), entry(3, 1)],
    );
  });

  it("reorderGroups applies at once and keeps the order when the service agrees", async () => {
    const answer = deferred<null>();
    fakeBridge.reply("ReorderGroups", () => answer.promise);
    const pending = state().reorderGroups([3, 1]);
    expect(state().groups.map((g) => g.id)).toEqual([3, 1, 2]);
    answer.resolve(null);
    await pending;
    expect(state().groups.map((g) => g.id)).toEqual([3, 1, 2]);
    expect(state().notice).toBeNull();
    expect(fakeBridge.callsOf("ReorderGroups")).toEqual([[[3, 1]]]);
  });

  it("reorderEntries moves only that group's entries among that group's places", async () => {
    fakeBridge.reply("ReorderEntries", () => null);
    await state().reorderEntries(1, [3, 1]);
    expect(state().entries.map((e) => e.id)).toEqual([3, 5, 1, 6, 2]);
    expect(fakeBridge.callsOf("ReorderEntries")).toEqual([[1, [3, 1]]]);
  });

  it.each([
    ["reorderGroups", "ReorderGroups", (s: LauncherStore) => s.reorderGroups([2, 3, 1]), "groups"],
    ["reorderEntries", "ReorderEntries", (s: LauncherStore) => s.reorderEntries(2, [6, 5]), "entries"],
  ] as const)("%s puts back the list from before the drag on failure", async (_case, method, run, field) => {
    const before = state()[field];
    const answer = deferred<null>();
    fakeBridge.reply(method, () => answer.promise);
    const pending = run(state());
    expect(state()[field]).not.toEqual(before);
    // A change made meanwhile is undone with it.
    if (field === "groups") store.setState({ groups: [...state().groups, group(8)] });
    else store.setState({ entries: [...state().entries, entry(8, 1)] });
    answer.reject(new Error("排序项目不存在或不属于当前分组"));
    await pending;
    expect(state()[field]).toBe(before);
    expect(state().notice).toEqual({ id: NOW, tone: "error", message: "排序项目不存在或不属于当前分组" });
  });
});

describe("reveal and stop", () => {
  it.each([
    ["revealEntry", "RevealEntry", "无法在文件管理器中打开：exit status 1", false],
    ["stopEntry", "StopEntry", "该入口当前没有运行中的进程", true],
  ] as const)("%s raises an error notice on failure", async (action, method, text, rejects) => {
    fakeBridge.fail(method, text);
    const outcome = state()[action](7);
    if (rejects) await expect(outcome).rejects.toThrow(text);
    else await expect(outcome).resolves.toBeUndefined();
    expect(state().notice).toEqual({ id: NOW, tone: "error", message: text });
  });

  it("a stop the service gave up on leaves the run stoppable again", async () => {
    store.setState({ logSessions: { 7: { ...pendingRunLog(7, "e7", "T"), output: "x", stopping: true } } });
    fakeBridge.fail("StopEntry", "终止进程失败: 等待进程退出超时");
    await expect(state().stopEntry(7)).rejects.toThrow("等待进程退出超时");
    expect(state().logSessions[7]).toMatchObject({ status: "running", output: "x" });
    expect(state().logSessions[7]?.stopping).toBeUndefined();
  });

  it.each([
    ["revealEntry", "RevealEntry"],
    ["stopEntry", "StopEntry"],
  ] as const)("%s changes nothing on success", async (action, method) => {
    const before = state();
    fakeBridge.reply(method, () => null);
    await state()[action](7);
    expect(state()).toBe(before);
  });
});

describe("executeEntry", () => {
  beforeEach(() => {
    seeded([group(1)], [entry(1, 1, { name: "构建" }), { ...entry(2, 1, { name: "部署" }), clickCount: 4 }], {
      logPanelCollapsed: true,
      activeLogEntryID: 1,
    });
  });

  it("marks the run at once: pending state, click counted, fresh active run log, panel unfolded", async () => {
    const answer = deferred<ExecutionResult>();
    fakeBridge.reply("ExecuteEntry", () => answer.promise);
    store.setState({ logSessions: { 2: { ...pendingRunLog(2, "old", "x"), output: "old output" } } });
    const running = state().executeEntry(2);
    expect(state().runStates[2]).toEqual({ entryId: 2, status: "running", message: "运行中", startedAt: NOW_ISO });
    expect(state().entries[1]).toMatchObject({ clickCount: 5, lastClickedAt: NOW_ISO });
    expect(state().logSessions[2]).toEqual(pendingRunLog(2, "部署", NOW_ISO));
    expect(state()).toMatchObject({ activeLogEntryID: 2, logPanelCollapsed: false });
    answer.resolve(result(2));
    await running;
  });

  it("names the run log after the id for an entry the page does not know", async () => {
    const answer = deferred<ExecutionResult>();
    fakeBridge.reply("ExecuteEntry", () => answer.promise);
    const running = state().executeEntry(9);
    expect(state().logSessions[9]?.entryName).toBe("入口 9");
    answer.resolve(result(9, { status: "failed", message: "执行失败", error: "入口不存在", exitCode: -1 }));
    await running;
  });

  const streamed = [
    event(2, "started", { timestamp: "2025-03-01T10:00:00.5Z", stream: "system" }),
    event(2, "output", { text: "line 1\n" }),
    event(2, "output", { text: "正在终止进程…\n", entryName: "", stream: "system" }),
  ];
  const finished = event(2, "finished", {
    status: "stopped",
    exitCode: 130,
    timestamp: "2025-03-01T10:00:02Z",
    durationMs: 1500,
    stream: "system",
  });
  const answer = result(2, { status: "stopped", message: "运行已终止", exitCode: 130, output: "tail only" });

  it.each([
    ["answer after the finished event", [...streamed, finished], []],
    ["answer before the finished event", streamed, [finished]],
  ])("%s ends with the same run log", async (_case, before, after) => {
    const reply = deferred<ExecutionResult>();
    fakeBridge.reply("ExecuteEntry", () => reply.promise);
    const running = state().executeEntry(2);
    before.forEach((e) => state().handleExecutionEvent(e));
    reply.resolve(answer);
    await running;
    after.forEach((e) => state().handleExecutionEvent(e));

    // The stop notice marked the run as stopping while it went; its end
    // leaves neither the mark nor the notice's line.
    expect(state().logSessions[2]).toEqual({
      entryId: 2,
      entryName: "e2",
      status: "stopped",
      output: "line 1\n",
      error: "",
      exitCode: 130,
      startedAt: "2025-03-01T10:00:00.5Z",
      endedAt: "2025-03-01T10:00:02Z",
      durationMs: 1500,
    });
    expect(state().runStates[2]).toBe(answer);
    expect(state().notice).toEqual({ id: NOW, tone: "success", message: "运行已终止", durationMs: 1500 });
  });

  // The notice says how long a run took that went in the background: not a
  // terminal window's, nor one refused or that did not start (exit code -1).
  it.each([
    ["success", result(2), false, "success", "执行成功", 1500, "success"],
    [
      "Terminal launch",
      result(2, { message: "已在终端中启动", durationMs: 3 }),
      true,
      "success",
      "已在终端中启动",
      undefined,
      "success",
    ],
    [
      "failure with error",
      result(2, { status: "failed", message: "执行失败", error: "exit status 3", exitCode: 3 }),
      false,
      "error",
      "exit status 3",
      1500,
      "failed",
    ],
    [
      "failure without error",
      result(2, { status: "failed", message: "无法启动", exitCode: -1 }),
      false,
      "error",
      "无法启动",
      undefined,
      "failed",
    ],
    [
      "a refusal",
      result(2, { status: "failed", message: "执行失败", error: "该入口正在运行，请先终止当前进程", exitCode: -1, durationMs: 0 }),
      false,
      "error",
      "该入口正在运行，请先终止当前进程",
      undefined,
      "failed",
    ],
    [
      "stopped",
      result(2, { status: "stopped", message: "运行已终止", exitCode: -1, durationMs: 61_000 }),
      false,
      "success",
      "运行已终止",
      61_000,
      "stopped",
    ],
    ["unknown status", result(2, { status: "odd", message: "怪" }), false, "success", "怪", 1500, "failed"],
  ])("answer: %s", async (_case, answer, terminal, tone, message, durationMs, logStatus) => {
    if (terminal) {
      store.setState({ entries: state().entries.map((e) => (e.id === 2 ? { ...e, showTerminal: true } : e)) });
    }
    fakeBridge.reply("ExecuteEntry", () => answer);
    await state().executeEntry(2);
    expect(state().notice).toEqual({ id: NOW, tone, message, ...(durationMs === undefined ? {} : { durationMs }) });
    // No events came: the answer's output is the fallback.
    expect(state().logSessions[2]).toMatchObject({ status: logStatus, output: answer.output, exitCode: answer.exitCode });
    expect(state().runStates[2]).toBe(answer);
  });

  it("a failed call gives the failure record and drops output that events brought", async () => {
    const reply = deferred<ExecutionResult>();
    fakeBridge.reply("ExecuteEntry", () => reply.promise);
    const running = state().executeEntry(2);
    state().handleExecutionEvent(event(2, "output", { text: "partial" }));
    reply.reject(new Error("应用正在退出，无法处理调用"));
    await running;

    const failure = {
      entryId: 2,
      status: "failed",
      message: "执行失败",
      output: "",
      error: "应用正在退出，无法处理调用",
      exitCode: -1,
      startedAt: NOW_ISO,
      endedAt: NOW_ISO,
      durationMs: 0,
    };
    expect(state().runStates[2]).toEqual(failure);
    expect(state().logSessions[2]).toEqual({
      ...pendingRunLog(2, "部署", NOW_ISO),
      status: "failed",
      error: "应用正在退出，无法处理调用",
      endedAt: NOW_ISO,
    });
    expect(state().notice).toEqual({ id: NOW, tone: "error", message: "应用正在退出，无法处理调用" });
    expect(state()).toMatchObject({ activeLogEntryID: 2, logPanelCollapsed: false });
  });
});

describe("handleExecutionEvent", () => {
  beforeEach(() => {
    seeded([group(1)], [entry(1, 1)], { logPanelCollapsed: true });
  });

  it.each([
    ["output with a name", event(5, "output", { text: "hi" }), { entryName: "e5", status: "running", output: "hi" }],
    ["output without a name", event(5, "output", { text: "hi", entryName: "" }), { entryName: "入口 5", status: "running" }],
    [
      "finished",
      event(5, "finished", { status: "failed", error: "exit status 2", exitCode: 2, timestamp: "T1", durationMs: 9 }),
      { status: "failed", error: "exit status 2", exitCode: 2, endedAt: "T1", durationMs: 9, startedAt: NOW_ISO },
    ],
  ])("%s for an entry without a run log creates one, neither active nor unfolded", (_case, e, expected) => {
    state().handleExecutionEvent(e);
    expect(state().logSessions[5]).toMatchObject({ entryId: 5, ...expected });
    expect(state()).toMatchObject({ activeLogEntryID: null, logPanelCollapsed: true });
  });

  it("started replaces the run log, makes it active and unfolds the panel", () => {
    store.setState({
      logSessions: { 1: { ...pendingRunLog(1, "旧名", "T0"), output: "old", status: "failed" } },
      runStates: { 1: { entryId: 1, status: "running", message: "运行中" } },
    });
    state().handleExecutionEvent(event(1, "started", { entryName: "", timestamp: "T2" }));
    expect(state().logSessions[1]).toEqual(pendingRunLog(1, "旧名", "T2"));
    expect(state()).toMatchObject({ activeLogEntryID: 1, logPanelCollapsed: false });
  });

  it("reads the catalogue again when a run started elsewhere ends, and drops an answer older than a change", async () => {
    const scheduled = entry(3, 1, { schedule: "daily", nextRun: "2025-03-02T00:00:00" });
    store.setState({ groups: [group(1)], entries: [entry(3, 1, { schedule: "daily", nextRun: "2025-03-01T00:00:00" })] });
    fakeBridge.reply("GetState", () => ({ groups: [group(1)], entries: [scheduled], settings: [] }));

    // A page's own run: no reading.
    store.setState({ runStates: { 3: { entryId: 3, status: "running", message: "运行中" } } });
    state().handleExecutionEvent(event(3, "started"));
    state().handleExecutionEvent(event(3, "finished", { status: "success" }));
    expect(fakeBridge.callsOf("GetState")).toHaveLength(0);

    // Started and ended elsewhere, both in one batch.
    store.setState({ runStates: {} });
    state().enqueueExecutionEvent(event(3, "started"));
    state().enqueueExecutionEvent(event(3, "finished", { status: "success" }));
    await waitFor(() => expect(state().entries).toEqual([scheduled]));
    expect(fakeBridge.callsOf("GetState")).toHaveLength(1);

    // An answer that comes after a save is older than what is shown.
    const answer = deferred<AppState>();
    fakeBridge.reply("GetState", () => answer.promise);
    state().handleExecutionEvent(event(3, "started"));
    state().handleExecutionEvent(event(3, "finished", { status: "success" }));
    const saved = [entry(3, 1, { name: "改名了" })];
    store.setState({ entries: saved });
    answer.resolve({ groups: [group(1)], entries: [scheduled], settings: [] });
    // Every promise step of the answer has run by the next task.
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fakeBridge.callsOf("GetState")).toHaveLength(2);
    expect(state().entries).toBe(saved);
  });

  it("takes the stop notice, which has no name, by entry id as the run's state, not as output", () => {
    store.setState({ logSessions: { 1: { ...pendingRunLog(1, "构建", "T0"), output: "a\n" } } });
    state().handleExecutionEvent(event(1, "output", { entryName: "", stream: "system", text: "正在终止进程…\n" }));
    expect(state().logSessions[1]).toMatchObject({ entryName: "构建", output: "a\n", stopping: true });
    // Output after it goes after what came before; the end takes the mark away.
    state().handleExecutionEvent(event(1, "output", { text: "b\n" }));
    state().handleExecutionEvent(event(1, "finished", { status: "stopped", exitCode: -1 }));
    expect(state().logSessions[1]).toMatchObject({ output: "a\nb\n", status: "stopped" });
    expect(state().logSessions[1]?.stopping).toBeUndefined();
    // A notice for a run that has ended changes nothing.
    const before = state().logSessions;
    state().handleExecutionEvent(event(1, "output", { entryName: "", stream: "system", text: "正在终止进程…\n" }));
    expect(state().logSessions).toBe(before);
  });

  it("a stop of a run started elsewhere leaves its recorded output whole and first", () => {
    // The window learns of such a run by its lock; its output comes from its
    // history record once it has ended, after the stop notice.
    state().handleExecutionEvent(event(4, "started", { timestamp: "T1" }));
    state().handleExecutionEvent(event(4, "output", { entryName: "", stream: "system", text: "正在终止进程…\n" }));
    state().handleExecutionEvent(event(4, "output", { text: "recorded 1\nrecorded 2\n" }));
    state().handleExecutionEvent(event(4, "finished", { status: "stopped", exitCode: -1, timestamp: "T2" }));
    expect(state().logSessions[4]).toMatchObject({ output: "recorded 1\nrecorded 2\n", status: "stopped" });
    expect(state().logSessions[4]?.stopping).toBeUndefined();
  });

  it.each([
    ["an unknown kind", event(1, "progress", { text: "x" })],
    ["a value that is no event", "garbage"],
    ["an event without entry id", { kind: "output", text: "x" }],
  ])("ignores %s", (_case, value) => {
    const before = state();
    state().handleExecutionEvent(value as ExecutionEvent);
    expect(state()).toBe(before);
  });

  it("leaves the states of this page's own runs to the answers", () => {
    // A run asked for here: its events neither replace the pending state nor are taken for a run started elsewhere.
    const pending = { 2: { entryId: 2, status: "running" as const, message: "运行中" } };
    store.setState({ runStates: pending, activeLogEntryID: null, logPanelCollapsed: true });
    state().handleExecutionEvent(event(2, "started"));
    state().handleExecutionEvent(event(2, "finished", { status: "success" }));
    expect(state().runStates).toBe(pending);
    expect(state()).toMatchObject({ activeLogEntryID: 2, logPanelCollapsed: false });
  });

  it("shows a run started elsewhere as running until its end, without taking the log panel", () => {
    store.setState({ runStates: { 3: result(3, { status: "success" }) }, activeLogEntryID: 1, logPanelCollapsed: true });
    state().handleExecutionEvent(event(3, "started", { timestamp: "T1" }));
    expect(state().runStates[3]).toEqual({
      entryId: 3,
      status: "running",
      message: "运行中",
      startedAt: "T1",
      elsewhere: true,
    });
    expect(state()).toMatchObject({ activeLogEntryID: 1, logPanelCollapsed: true });
    expect(state().logSessions[3]).toMatchObject({ status: "running", startedAt: "T1" });

    state().handleExecutionEvent(event(3, "output", { text: "记录的输出\n" }));
    state().handleExecutionEvent(event(3, "finished", { status: "stopped", exitCode: -1, timestamp: "T2", durationMs: 1500 }));
    expect(state().runStates[3]).toMatchObject({ status: "stopped", exitCode: -1, startedAt: "T1", endedAt: "T2", durationMs: 1500 });
    expect(state().logSessions[3]).toMatchObject({ status: "stopped", output: "记录的输出\n" });
    expect(state()).toMatchObject({ activeLogEntryID: 1, logPanelCollapsed: true });
  });
});

describe("bursts of events", () => {
  const burst = (id: number, chunks: number, size: number): ExecutionEvent[] => [
    event(id, "output", { text: "from the run before" }),
    event(id, "started", { timestamp: "T1" }),
    ...Array.from({ length: chunks }, (_, i) => event(id, "output", { text: String(i % 10).repeat(size) })),
    event(id + 1, "output", { text: "other entry" }),
    event(id, "finished", { status: "success", timestamp: "T2" }),
  ];

  it.each([
    ["a short burst", 3, 10, "0000000000"],
    ["a burst past the log limit", 300, 1000, LOG_TRUNCATION_MARKER],
  ])("applies %s in one update at the next frame, same result as one by one", (_case, chunks, size, head) => {
    const events = burst(1, chunks, size);
    const reference = createLauncherStore({ now: () => NOW });
    events.forEach((e) => reference.getState().handleExecutionEvent(e));

    let updates = 0;
    store.subscribe(() => updates++);
    const finished = events.pop()!;
    events.forEach((e) => state().enqueueExecutionEvent(e));
    expect(updates).toBe(0);
    expect(state().logSessions).toEqual({});
    frames.run();
    expect(updates).toBe(1);
    // The end of a run is applied at once, without waiting for a frame.
    state().enqueueExecutionEvent(finished);
    expect(updates).toBe(2);
    expect(frames.waiting).toBe(false);

    expect(state().logSessions).toEqual(reference.getState().logSessions);
    const output = state().logSessions[1]!.output;
    // Output from before "started" is dropped with the old run log.
    expect(output.startsWith(head)).toBe(true);
    expect(output.length).toBe(Math.min(chunks * size, LOG_TEXT_LIMIT + LOG_TRUNCATION_MARKER.length));
    expect(state().logSessions[1]!.status).toBe("success");
  });

  it("applies queued events before an action that follows them", () => {
    store.setState({ runStates: { 4: { entryId: 4, status: "running", message: "运行中" } } });
    state().enqueueExecutionEvent(event(4, "started"));
    state().toggleLogPanel(); // the user folds after the start arrived
    expect(state().activeLogEntryID).toBe(4);
    expect(state().logPanelCollapsed).toBe(true);
    expect(frames.waiting).toBe(false);
  });

  it("does not wait for a frame once a flood passes its bound", () => {
    for (let i = 0; i < 40; i++) state().enqueueExecutionEvent(event(1, "output", { text: "x".repeat(64 * 1024) }));
    expect(state().logSessions[1]?.output).toMatch(/^… 较早的日志已截断 …\nx+$/);
  });
});

describe("log panel actions", () => {
  beforeEach(() => {
    store.setState({
      logSessions: {
        1: { ...pendingRunLog(1, "a", "T1"), output: "one", error: "e1", status: "failed", exitCode: 3 },
        2: { ...pendingRunLog(2, "b", "T2"), output: "two" },
      },
    });
  });

  it.each([
    ["the active run log", 1, 1],
    ["the newest when none is active", null, 2],
    ["the newest when the active one has no run log", 7, 2],
  ])("clearActiveLog empties %s", (_case, active, cleared) => {
    store.setState({ activeLogEntryID: active });
    const other = cleared === 1 ? 2 : 1;
    const untouched = state().logSessions[other];
    state().clearActiveLog();
    expect(state().logSessions[cleared]).toMatchObject({ output: "", error: "" });
    expect(state().logSessions[other]).toBe(untouched);
  });

  it("clearActiveLog keeps status, times and exit code", () => {
    store.setState({ activeLogEntryID: 1 });
    state().clearActiveLog();
    expect(state().logSessions[1]).toMatchObject({ status: "failed", exitCode: 3, startedAt: "T1" });
  });

  it("selectLog makes a run log active and unfolds; toggle and clearNotice do their one thing", () => {
    store.setState({ logPanelCollapsed: true, notice: { id: 1, tone: "success", message: "x" } });
    state().selectLog(1);
    expect(state()).toMatchObject({ activeLogEntryID: 1, logPanelCollapsed: false });
    state().toggleLogPanel();
    expect(state().logPanelCollapsed).toBe(true);
    state().clearNotice();
    expect(state().notice).toBeNull();
  });

  it("clearActiveLog with no run log at all changes nothing", () => {
    store.setState({ logSessions: {} });
    const before = state();
    state().clearActiveLog();
    expect(state()).toBe(before);
  });
});

describe("runs going on when the page comes (back)", () => {
  const live = (entryId: number, fields: Partial<LiveRun> = {}): LiveRun => ({
    entryId,
    entryName: `e${entryId}`,
    startedAt: "2025-03-01T09:59:00.25Z",
    output: "",
    outputEnd: 0,
    stopping: false,
    elsewhere: false,
    ...fields,
  });

  it("load takes them up: running cards, their logs so far, a stop on its way", async () => {
    fakeBridge.reply("GetState", () => ({ groups: [group(1)], entries: [entry(1, 1), entry(2, 1), entry(3, 1)], settings: [] }));
    fakeBridge.reply("GetLiveRuns", () => [
      live(1, { output: "line 1\nline 2\n", outputEnd: 14 }),
      live(2, { stopping: true, output: "x\n", outputEnd: 2 }),
      live(3, { entryName: "别处", elsewhere: true }),
    ]);
    await state().load();
    for (const id of [1, 2, 3]) {
      // The card counts its running time from the run's start.
      expect(state().runStates[id]).toEqual({
        entryId: id,
        status: "running",
        message: "运行中",
        startedAt: "2025-03-01T09:59:00.25Z",
        elsewhere: true,
      });
    }
    expect(state().logSessions[1]).toEqual({
      ...pendingRunLog(1, "e1", "2025-03-01T09:59:00.25Z"),
      output: "line 1\nline 2\n",
      outputEnd: 14,
    });
    expect(state().logSessions[2]).toMatchObject({ status: "running", output: "x\n", stopping: true });
    expect(state().logSessions[3]).toMatchObject({ entryName: "别处", status: "running", output: "" });
    // Not taken for the page's own: the panel stays where it was.
    expect(state()).toMatchObject({ activeLogEntryID: null });

    // Their events go on from there: output the live run held is not shown
    // twice, and the end sets the card's state.
    state().handleExecutionEvent(event(1, "output", { text: "line 2\nline 3\n", outputEnd: 21 }));
    state().handleExecutionEvent(event(1, "output", { text: "line 3\n", outputEnd: 21 }));
    state().handleExecutionEvent(event(1, "finished", { status: "success", timestamp: "T9" }));
    expect(state().logSessions[1]).toMatchObject({ output: "line 1\nline 2\nline 3\n", status: "success" });
    expect(state().runStates[1]).toMatchObject({ status: "success", endedAt: "T9" });
  });

  it.each([
    ["after its started event", true],
    ["without it (held while the page reloaded)", false],
  ])("joins the output events brought before the answer with the live run's, each part once: %s", async (_case, started) => {
    // The page's log got the run's events from its 5th unit on, up to the
    // 30th; the live run's output was read at the 20th.
    const answer = deferred<LiveRun[]>();
    fakeBridge.reply("GetState", () => ({ groups: [], entries: [], settings: [] }));
    fakeBridge.reply("GetLiveRuns", () => answer.promise);
    const loading = state().load();
    if (started) state().handleExecutionEvent(event(1, "started", { timestamp: "2025-03-01T09:59:00.25Z" }));
    state().handleExecutionEvent(event(1, "output", { text: "bbbbbcccccddddd", outputEnd: 20 }));
    state().handleExecutionEvent(event(1, "output", { text: "eeeeefffff", outputEnd: 30 }));
    answer.resolve([live(1, { output: "aaaaabbbbbcccccddddd", outputEnd: 20 })]);
    await loading;
    expect(state().logSessions[1]).toMatchObject({
      output: "aaaaabbbbbcccccdddddeeeeefffff",
      outputEnd: 30,
      status: "running",
      startedAt: "2025-03-01T09:59:00.25Z",
    });
    expect(state().logSessions[1]?.startGuessed).toBeUndefined();
    expect(state().runStates[1]).toMatchObject({ status: "running" });
  });

  it.each([
    ["ended meanwhile", { status: "success" as const, startedAt: "2025-03-01T09:59:00.25Z" }],
    ["of a newer run", { startedAt: "2025-03-01T10:00:00Z" }],
  ])("leaves a run log that is %s as it is", async (_case, fields) => {
    const log = { ...pendingRunLog(1, "e1", "T"), output: "kept", ...fields };
    store.setState({ logSessions: { 1: log } });
    fakeBridge.reply("GetState", () => ({ groups: [], entries: [], settings: [] }));
    fakeBridge.reply("GetLiveRuns", () => [live(1, { output: "old" })]);
    await state().load();
    expect(state().logSessions[1]).toBe(log);
  });

  it("a page's own pending run keeps its state; a failed call changes nothing", async () => {
    const pending = { entryId: 1, status: "running" as const, message: "运行中" };
    store.setState({ runStates: { 1: pending } });
    fakeBridge.reply("GetState", () => ({ groups: [], entries: [], settings: [] }));
    fakeBridge.reply("GetLiveRuns", () => [live(1)]);
    await state().load();
    expect(state().runStates[1]).toBe(pending);

    fakeBridge.fail("GetLiveRuns", "未知的方法: GetLiveRuns", "notFound");
    const before = state().logSessions;
    await state().load();
    expect(state().logSessions).toBe(before);
    expect(state().notice).toBeNull();
  });
});

describe("terminal runs", () => {
  beforeEach(() => {
    seeded([group(1)], [entry(5, 1, { name: "终端", showTerminal: true })]);
  });

  it("say what is known: the window opened, not that the program succeeded", async () => {
    const answer = result(5, { message: "已在终端中启动", output: "", durationMs: 420 });
    const reply = deferred<ExecutionResult>();
    fakeBridge.reply("ExecuteEntry", () => reply.promise);
    const running = state().executeEntry(5);
    state().handleExecutionEvent(event(5, "started", { stream: "system", timestamp: "T0" }));
    state().handleExecutionEvent(
      event(5, "output", { stream: "system", text: "已在系统终端中启动，后续输出请在终端窗口中查看。\n" }),
    );
    state().handleExecutionEvent(event(5, "finished", { stream: "system", status: "success", timestamp: "T1" }));
    expect(state().logSessions[5]).toMatchObject({
      status: "opened",
      output: "已在系统终端中启动，后续输出请在终端窗口中查看。\n",
    });
    reply.resolve(answer);
    await running;
    expect(state().runStates[5]).toEqual({ ...answer, status: "opened" });
    expect(state().logSessions[5]).toMatchObject({ status: "opened" });
    expect(state().notice).toMatchObject({ tone: "success", message: "已在终端中启动" });
  });

  it("a terminal launch that failed stays failed", async () => {
    const answer = result(5, { status: "failed", message: "打开终端失败", error: "exit status 1", exitCode: -1 });
    fakeBridge.reply("ExecuteEntry", () => answer);
    await state().executeEntry(5);
    expect(state().runStates[5]).toBe(answer);
    expect(state().logSessions[5]).toMatchObject({ status: "failed" });
  });
});

describe("a cleared log", () => {
  it("stays cleared when the answer's tail comes after it", async () => {
    seeded([group(1)], [entry(2, 1)]);
    const reply = deferred<ExecutionResult>();
    fakeBridge.reply("ExecuteEntry", () => reply.promise);
    const running = state().executeEntry(2);
    state().handleExecutionEvent(event(2, "output", { text: "much\n" }));
    state().clearActiveLog();
    reply.resolve(result(2, { output: "much" }));
    await running;
    expect(state().logSessions[2]).toMatchObject({ output: "", status: "success", cleared: true });
  });
});
