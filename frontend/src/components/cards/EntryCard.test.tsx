import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Profiler } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Entry, ExecutionResult, Group, LastRun } from "../../bridge/types";
import { fullWhen, shortWhen } from "../../lib/when";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import { pendingRunLog, type RunState } from "../../store/runs";
import { deferred, fakeBridge } from "../../test/fakeBridge";
import { entry, group, result } from "../../test/records";
import { secondClockRunning } from "../../lib/secondClock";
import { LogPanel } from "../log/LogPanel";
import { ElapsedTime } from "../ui/ElapsedTime";
import { EntryGrid, entryDropRequest } from "./EntryGrid";
import { StatusBadge } from "./StatusBadge";

const callbacks = { onEdit: vi.fn(), onDelete: vi.fn() };

/** The grid over the store's lists, as the main window shows one group. */
function StoreGrid({ sortable = true, showGroupOnHover = false }: { sortable?: boolean; showGroupOnHover?: boolean }) {
  const entries = useLauncherStore((state) => state.entries);
  const groups = useLauncherStore((state) => state.groups);
  return (
    <EntryGrid
      entries={entries}
      groups={groups}
      sortable={sortable}
      showGroupOnHover={showGroupOnHover}
      onEdit={callbacks.onEdit}
      onDelete={callbacks.onDelete}
    />
  );
}

function seed(groups: Group[], entries: Entry[], runStates: Record<number, RunState> = {}) {
  useLauncherStore.setState({ ...initialLauncherState, loading: false, groups, entries, runStates });
}

const card = (name = "e1") => screen.getByRole("article", { name });
const openMenu = (user: ReturnType<typeof userEvent.setup>, name = "e1") =>
  user.click(within(card(name)).getByRole("button", { name: "入口操作" }));

beforeEach(() => {
  callbacks.onEdit.mockReset();
  callbacks.onDelete.mockReset();
});

describe("pressing a card", () => {
  type User = ReturnType<typeof userEvent.setup>;
  it.each<[string, RunState | undefined, (user: User) => Promise<void>, boolean]>([
    ["on its name, never run", undefined, (user) => user.click(screen.getByText("e1")), true],
    ["on its badge after a failed run", result(1, { status: "failed" }), (user) => user.click(screen.getByText("失败")), true],
    ["while it runs", { entryId: 1, status: "running", message: "运行中" }, (user) => user.click(card()), false],
    ["on the drag handle", undefined, (user) => user.click(within(card()).getByRole("button", { name: "拖动排序" })), false],
    ["on the menu button", undefined, (user) => openMenu(user), false],
    [
      "inside the open menu",
      undefined,
      async (user) => {
        await openMenu(user);
        await user.click(screen.getByRole("menuitem", { name: "编辑入口" }));
      },
      false,
    ],
  ])("%s", async (_case, runState, press, runs) => {
    fakeBridge.reply("ExecuteEntry", () => new Promise(() => undefined));
    seed([group(1)], [entry(1, 1)], runState ? { 1: runState } : {});
    const user = userEvent.setup();
    render(<StoreGrid />);
    await press(user);
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual(runs ? [[1]] : []);
  });

  it("runs, ignores presses until the answer, then runs again; the counter rises at once", async () => {
    const answers = [deferred<ExecutionResult>(), deferred<ExecutionResult>()];
    let call = 0;
    fakeBridge.reply("ExecuteEntry", () => answers[call++]!.promise);
    seed([group(1)], [entry(1, 1)]);
    const user = userEvent.setup();
    render(<StoreGrid />);
    expect(screen.getByTitle("已运行 0 次")).toHaveTextContent("0");

    await user.click(card());
    expect(within(card()).getByText("运行中")).toBeInTheDocument();
    expect(screen.getByTitle("已运行 1 次")).toBeInTheDocument();
    await user.click(card());
    expect(fakeBridge.callsOf("ExecuteEntry")).toHaveLength(1);

    await act(async () => answers[0]!.resolve(result(1)));
    expect(within(card()).getByText("成功")).toBeInTheDocument();
    await user.click(card());
    expect(fakeBridge.callsOf("ExecuteEntry")).toHaveLength(2);
    expect(screen.getByTitle("已运行 2 次")).toBeInTheDocument();
    expect(within(card()).getByText("运行中")).toBeInTheDocument();
  });
});

describe("card menu", () => {
  it.each([
    ["one group", [group(1)], ["编辑入口", "复制入口", "在文件管理器中打开", "|", "删除入口"]],
    [
      "three groups",
      [group(1, "开发"), group(2, "运维"), group(3, "工具")],
      ["编辑入口", "复制入口", "在文件管理器中打开", "|", "移动到", "运维", "工具", "|", "删除入口"],
    ],
  ])("with %s", async (_case, groups, items) => {
    seed(groups, [entry(1, 1)]);
    const user = userEvent.setup();
    render(<StoreGrid />);
    await openMenu(user);
    const menu = screen.getByRole("menu");
    const rows = [...menu.querySelectorAll('[role="menuitem"], [role="separator"], [role="group"], div')]
      .filter((node) => node.parentElement === menu)
      .map((node) => (node.getAttribute("role") === "separator" ? "|" : node.textContent));
    expect(rows).toEqual(items);
  });

  const runningHere: RunState = { entryId: 1, status: "running", message: "运行中" };
  const runningElsewhere: RunState = { ...runningHere, elsewhere: true };
  it.each<[string, RunState | undefined, boolean, string[]]>([
    ["never run", undefined, false, ["编辑入口", "复制入口", "在文件管理器中打开", "|", "删除入口"]],
    ["running", runningHere, true, ["编辑入口", "复制入口", "在文件管理器中打开", "查看日志", "终止", "|", "删除入口"]],
    ["running elsewhere", runningElsewhere, true, ["编辑入口", "复制入口", "在文件管理器中打开", "查看日志", "终止", "|", "删除入口"]],
    ["ended", result(1, { status: "failed" }), true, ["编辑入口", "复制入口", "在文件管理器中打开", "查看日志", "|", "删除入口"]],
  ])("%s: its items", async (_case, runState, hasLog, items) => {
    fakeBridge.reply("GetRunHistory", () => []);
    seed([group(1)], [entry(1, 1)], runState ? { 1: runState } : {});
    if (hasLog) useLauncherStore.setState({ logSessions: { 1: pendingRunLog(1, "e1", "2025-03-02T00:00:00Z") } });
    const user = userEvent.setup();
    render(<StoreGrid />);
    await openMenu(user);
    await act(async () => undefined);
    const menu = screen.getByRole("menu");
    const rows = [...menu.children].map((node) => (node.getAttribute("role") === "separator" ? "|" : node.textContent));
    expect(rows).toEqual(items);
  });

  it("终止 stops the run, 查看日志 opens the panel on it; a refused stop leaves its notice", async () => {
    fakeBridge.reply("StopEntry", () => null);
    seed([group(1)], [entry(1, 1), entry(2, 1)], { 1: runningHere });
    useLauncherStore.setState({
      logSessions: { 1: pendingRunLog(1, "e1", "2025-03-02T00:00:00Z"), 2: pendingRunLog(2, "e2", "2025-03-02T00:00:01Z") },
      activeLogEntryID: 2,
      logPanelCollapsed: true,
    });
    const user = userEvent.setup();
    render(<StoreGrid />);
    await openMenu(user);
    await user.click(screen.getByRole("menuitem", { name: "查看日志" }));
    expect(useLauncherStore.getState()).toMatchObject({ activeLogEntryID: 1, logPanelCollapsed: false });
    await openMenu(user);
    await user.click(screen.getByRole("menuitem", { name: "终止" }));
    expect(fakeBridge.callsOf("StopEntry")).toEqual([[1]]);
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([]);

    fakeBridge.fail("StopEntry", "该入口没有正在运行的进程", "notFound");
    await openMenu(user);
    await user.click(screen.getByRole("menuitem", { name: "终止" }));
    await act(async () => undefined);
    expect(useLauncherStore.getState().notice).toMatchObject({ tone: "error", message: "该入口没有正在运行的进程" });
  });

  it("复制入口 puts the service's copy right after the card; a refusal shows its notice", async () => {
    const copy = entry(9, 1, { name: "e1 副本", arguments: "--x" });
    fakeBridge.reply("DuplicateEntry", () => copy);
    seed([group(1)], [entry(1, 1, { arguments: "--x" }), entry(2, 1)]);
    const user = userEvent.setup();
    render(<StoreGrid />);
    await openMenu(user);
    await user.click(screen.getByRole("menuitem", { name: "复制入口" }));
    expect(fakeBridge.callsOf("DuplicateEntry")).toEqual([[1]]);
    await screen.findByRole("article", { name: "e1 副本" });
    expect(screen.getAllByRole("article").map((node) => node.getAttribute("aria-label"))).toEqual(["e1", "e1 副本", "e2"]);
    expect(useLauncherStore.getState().notice).toMatchObject({ tone: "success", message: "入口已复制" });
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([]);

    fakeBridge.fail("DuplicateEntry", "入口不存在", "notFound");
    await openMenu(user, "e2");
    await user.click(screen.getByRole("menuitem", { name: "复制入口" }));
    await act(async () => undefined);
    expect(useLauncherStore.getState().notice).toMatchObject({ tone: "error", message: "入口不存在" });
    expect(useLauncherStore.getState().entries).toHaveLength(3);
  });

  it("is bounded by the room in the window, scrolls, and cuts a long target's name", async () => {
    const long = "长".repeat(200);
    seed([group(1), ...Array.from({ length: 12 }, (_, i) => group(i + 2)), group(14, long)], [entry(1, 1)]);
    const user = userEvent.setup();
    render(<StoreGrid />);
    await openMenu(user);
    const menu = screen.getByRole("menu");
    expect(menu.className).toContain("max-h-(--radix-dropdown-menu-content-available-height)");
    expect(menu.className).toContain("var(--radix-dropdown-menu-content-available-width)");
    expect(menu).toHaveClass("overflow-y-auto");
    const target = screen.getByRole("menuitem", { name: long });
    expect(target.querySelector(`[title="${long}"]`)).toHaveClass("truncate");
    // The keys reach the last item.
    await user.keyboard("{End}");
    expect(screen.getByRole("menuitem", { name: "删除入口" })).toHaveFocus();
  });

  it("offers 查看上次运行 when the entry has history but no run log on this page, and opens it", async () => {
    const last = {
      id: 7,
      entryId: 1,
      entryName: "e1",
      status: "failed",
      exitCode: 1,
      error: "exit status 1",
      output: "last night",
      startedAt: "2025-03-01T02:00:00Z",
      endedAt: "2025-03-01T02:00:01Z",
      durationMs: 1000,
    };
    fakeBridge.reply("GetRunHistory", (id: number) => (id === 1 ? [last] : []));
    seed([group(1)], [entry(1, 1), entry(2, 1)]);
    useLauncherStore.setState({ logPanelCollapsed: true });
    const user = userEvent.setup();
    render(<StoreGrid />);

    await openMenu(user, "e2");
    await act(async () => undefined);
    expect(screen.queryByRole("menuitem", { name: "查看上次运行" })).not.toBeInTheDocument();
    await user.keyboard("{Escape}");

    await openMenu(user);
    await user.click(await screen.findByRole("menuitem", { name: "查看上次运行" }));
    expect(fakeBridge.callsOf("GetRunHistory")).toEqual([
      [2, 1],
      [1, 1],
    ]);
    const state = useLauncherStore.getState();
    expect(state.pastRun).toEqual(last);
    expect(state.activeLogEntryID).toBe(1);
    expect(state.logPanelCollapsed).toBe(false);

    // Once this page has a run log of the entry, the live log is the way to it.
    useLauncherStore.setState({ logSessions: { 1: { ...pendingRunLog(1, "e1", "2025-03-02T00:00:00Z") } } });
    await openMenu(user);
    await act(async () => undefined);
    expect(screen.queryByRole("menuitem", { name: "查看上次运行" })).not.toBeInTheDocument();
  });

  it("edit and delete call back; reveal and move call the service; a refused move shows nothing", async () => {
    fakeBridge.reply("RevealEntry", () => null).fail("MoveEntry", "所属分组不存在");
    seed([group(1), group(2, "运维")], [entry(1, 1)]);
    const user = userEvent.setup();
    render(<StoreGrid />);

    await openMenu(user);
    await user.click(screen.getByRole("menuitem", { name: "编辑入口" }));
    await openMenu(user);
    await user.click(screen.getByRole("menuitem", { name: "删除入口" }));
    await openMenu(user);
    await user.click(screen.getByRole("menuitem", { name: "在文件管理器中打开" }));
    await openMenu(user);
    await user.click(screen.getByRole("menuitem", { name: "运维" }));

    expect(callbacks.onEdit).toHaveBeenCalledTimes(1);
    expect(callbacks.onDelete).toHaveBeenCalledTimes(1);
    expect(fakeBridge.callsOf("RevealEntry")).toEqual([[1]]);
    expect(fakeBridge.callsOf("MoveEntry")).toEqual([[1, 2]]);
    await act(async () => undefined);
    expect(useLauncherStore.getState().notice).toBeNull();
    expect(useLauncherStore.getState().entries[0]!.groupId).toBe(1);
  });
});

describe("the command line on a card", () => {
  it("shows path and arguments under the name, shortened in the middle, whole in its tooltip", () => {
    const path = "/home/someone/projects/site/scripts/deploy-production.sh";
    seed([group(1)], [entry(1, 1, { scriptPath: path, arguments: "--to docs" }), entry(2, 1, { scriptPath: "ls" })]);
    render(<StoreGrid />);
    // jsdom has no layout: the window's 1024 px leave a grid of 716 px, three cards of 228 px, 28 columns.
    const line = card().querySelector("[data-command-line]")!;
    expect(line).toHaveTextContent(/^\/hom…deploy-production\.sh -…$/);
    expect(line).toHaveAttribute("title", `${path} --to docs`);
    expect(card("e2").querySelector("[data-command-line]")).toHaveTextContent(/^ls$/);
    // It comes after the name, which stays the card's heading.
    expect(within(card()).getByRole("heading", { name: "e1" }).nextElementSibling).toBe(line);
  });

  it("the counter's tooltip says how often the entry has run", () => {
    seed([group(1)], [entry(1, 1, { clickCount: 12 })]);
    render(<StoreGrid />);
    expect(within(card()).getByTitle("已运行 12 次")).toHaveTextContent(/^12$/);
  });
});

describe("frequency-view cards", () => {
  it("have no drag handle and show their group on hover, 未分组 when it is gone", () => {
    seed([group(1, "开发")], [entry(1, 1), entry(2, 42)]);
    render(<StoreGrid sortable={false} showGroupOnHover />);
    expect(screen.queryByRole("button", { name: "拖动排序" })).not.toBeInTheDocument();
    expect(within(card("e1")).getByText("所属分组：开发")).toBeInTheDocument();
    expect(within(card("e2")).getByText("所属分组：未分组")).toBeInTheDocument();
  });

  it("sortable cards carry no group label", () => {
    seed([group(1, "开发")], [entry(1, 1)]);
    render(<StoreGrid />);
    expect(screen.queryByText(/所属分组/)).not.toBeInTheDocument();
  });
});

describe("StatusBadge", () => {
  // The result's end, as the badge's tag says it (lib/when.ts has the cases).
  const at = `· ${shortWhen("2025-03-01T10:00:02Z")}`;
  const last = (fields: Partial<LastRun> = {}): LastRun => ({
    entryId: 1,
    status: "failed",
    startedAt: "2025-02-27T08:00:00Z",
    endedAt: "2025-02-27T08:01:57.250Z",
    durationMs: 117_250,
    exitCode: 3,
    ...fields,
  });
  it.each<[string, RunState | undefined, LastRun | undefined, string, string | null]>([
    ["not run", undefined, undefined, "", null],
    ["running", { entryId: 1, status: "running", message: "运行中" }, undefined, "运行中", "running"],
    ["success", result(1), undefined, `成功${at}`, "success"],
    ["stopped", result(1, { status: "stopped" }), undefined, `已终止${at}`, "stopped"],
    ["a terminal run, its window opened", result(1, { status: "opened" }), undefined, `已在终端中打开${at}`, "opened"],
    ["failed", result(1, { status: "failed" }), undefined, `失败${at}`, "failed"],
    ["unknown status counts as failed", result(1, { status: "odd" }), undefined, `失败${at}`, "failed"],
    ["not run here, failed last time", undefined, last(), `失败· ${shortWhen("2025-02-27T08:01:57.250Z")}`, "failed"],
    ["run here since", result(1), last(), `成功${at}`, "success"],
    ["an end without a time", undefined, last({ endedAt: "", startedAt: "" }), "失败", "failed"],
  ])("%s", (_case, state, lastRun, text, status) => {
    const { container } = render(<StatusBadge state={state} last={lastRun} />);
    const badge = container.firstElementChild!;
    expect(badge.textContent).toBe(text);
    expect(badge.getAttribute("data-status")).toBe(status);
    expect(badge.classList.contains(status ? "status-badge" : "entry-play")).toBe(true);
  });

  it("tells the whole of a finished run in its tooltip", () => {
    const { container, rerender } = render(
      <StatusBadge state={undefined} last={{ ...result(1, { status: "failed", exitCode: 2, durationMs: 117_250 }) }} />,
    );
    expect(container.firstElementChild!.getAttribute("title")).toBe(
      `执行失败 · ${fullWhen("2025-03-01T10:00:02Z")} · 用时 1 分 57 秒 · 退出码 2`,
    );
    rerender(<StatusBadge state={result(1, { status: "stopped", exitCode: -1, durationMs: 0 })} />);
    expect(container.firstElementChild!.getAttribute("title")).toBe(`已终止 · ${fullWhen("2025-03-01T10:00:02Z")}`);
  });

  it("a running badge is not animated; its dot changes once a second", () => {
    vi.useFakeTimers();
    try {
      vi.setSystemTime(new Date("2025-03-02T10:01:05.200Z"));
      seed([group(1)], [entry(1, 1)], { 1: { entryId: 1, status: "running", message: "运行中" } });
      render(<StoreGrid />);
      const badge = card().querySelector(".status-badge")!;
      expect(badge.textContent).toBe("运行中");
      const live = () => badge.querySelector("[data-live]")!.getAttribute("data-live");
      expect(live()).toBe("faint");
      act(() => vi.advanceTimersByTime(1000));
      expect(live()).toBe("full");
      expect(card().querySelector("[class*='animate-']")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [result(1, { status: "failed" }), true],
    [result(1, { status: "stopped" }), false],
    [result(1, { status: "opened" }), false],
    [result(1, { status: "odd" }), true],
    [undefined, false],
  ])("a card with run state %# has the red frame: %s", (state, red) => {
    seed([group(1)], [entry(1, 1)], state ? { 1: state } : {});
    render(<StoreGrid />);
    expect(card().classList.contains("border-red-200")).toBe(red);
  });
});

describe("the running counters", () => {
  const setVisibility = (state: "visible" | "hidden") => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
    document.dispatchEvent(new Event("visibilitychange"));
  };
  afterEach(() => {
    setVisibility("visible");
    vi.useRealTimers();
  });

  it("change once a second from one timer, the cards' and the log header's in one commit, none while hidden", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-03-02T10:00:42.300Z"));
    const running = (entryId: number, startedAt: string): RunState => ({
      entryId,
      status: "running",
      message: "运行中",
      startedAt,
    });
    seed([group(1)], [entry(1, 1), entry(2, 1)], {
      1: running(1, "2025-03-02T10:00:30.000Z"),
      2: running(2, "2025-03-02T09:58:45.900Z"),
    });
    useLauncherStore.setState({
      logSessions: { 1: pendingRunLog(1, "e1", "2025-03-02T10:00:30.000Z") },
      activeLogEntryID: 1,
    });
    const commits: string[] = [];
    render(
      <Profiler id="page" onRender={(_id, phase) => commits.push(phase)}>
        <StoreGrid />
        <LogPanel />
      </Profiler>,
    );
    // The two cards, then the log's header.
    const counters = () => [...document.querySelectorAll("[data-elapsed]")].map((counter) => counter.textContent);
    expect(counters()).toEqual(["12 秒", "1 分 56 秒", "12 秒"]);
    expect(secondClockRunning()).toBe(true);
    // The shared clock's, the only timer on the page.
    expect(vi.getTimerCount()).toBe(1);

    for (const expected of [
      ["13 秒", "1 分 57 秒", "13 秒"],
      ["14 秒", "1 分 58 秒", "14 秒"],
    ]) {
      commits.length = 0;
      act(() => vi.advanceTimersByTime(1000));
      expect(counters()).toEqual(expected);
      expect(commits).toEqual(["update"]);
      expect(vi.getTimerCount()).toBe(1);
    }

    // A hidden page runs no timer and draws nothing; seen again, it shows the time at once.
    act(() => setVisibility("hidden"));
    expect(secondClockRunning()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    commits.length = 0;
    act(() => vi.advanceTimersByTime(5000));
    expect(commits).toEqual([]);
    expect(counters()).toEqual(["14 秒", "1 分 58 秒", "14 秒"]);
    act(() => setVisibility("visible"));
    expect(counters()).toEqual(["19 秒", "2 分 3 秒", "19 秒"]);
    expect(commits).toEqual(["update"]);
  });

  it("run on the shared clock alone: one timer for any number of counters, none without them", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-03-02T10:00:42.300Z"));
    const since = "2025-03-02T10:00:40.000Z";
    const { rerender, unmount } = render(
      <>
        {Array.from({ length: 10 }, (_, i) => (
          <ElapsedTime key={i} since={since} />
        ))}
      </>,
    );
    expect(vi.getTimerCount()).toBe(1);
    act(() => vi.advanceTimersByTime(1000));
    expect(new Set([...document.querySelectorAll("[data-elapsed]")].map((c) => c.textContent))).toEqual(
      new Set(["3 秒"]),
    );
    rerender(<ElapsedTime since={since} />);
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    expect(secondClockRunning()).toBe(false);
  });
});

describe("entryDropRequest", () => {
  const entries = [entry(3, 7), entry(1, 7), entry(2, 7)];
  it.each([
    ["moves the dragged card to the target's place", entries, 3, 2, { groupId: 7, ids: [1, 2, 3] }],
    ["moving up", entries, 2, 3, { groupId: 7, ids: [2, 3, 1] }],
    ["onto itself", entries, 1, 1, null],
    ["no target", entries, 1, undefined, null],
    ["empty list", [], 1, 2, null],
  ])("%s", (_case, list, active, over, expected) => {
    expect(entryDropRequest(list, active, over)).toEqual(expected);
  });
});

describe("a scheduled entry's card", () => {
  it.each([
    { schedule: "", nextRun: "", badge: null, title: null },
    { schedule: "Mon..Fri *-*-* 09:00:00", nextRun: "2026-12-17T09:00:00", badge: "12-17 09:00", title: "下次运行：2026-12-17 09:00:00" },
    { schedule: "2020-01-01 00:00:00", nextRun: "", badge: "", title: "定时运行：2020-01-01 00:00:00" },
  ])("schedule '$schedule' shows $badge", ({ schedule, nextRun, badge, title }) => {
    seed([group(1)], [entry(1, 1, { schedule, nextRun })]);
    render(<StoreGrid />);
    const shown = card().querySelector("[data-schedule-badge]");
    if (badge === null) {
      expect(shown).toBeNull();
      return;
    }
    expect(shown).toHaveTextContent(new RegExp(`^${badge}$`));
    expect(shown).toHaveAttribute("title", title);
    expect(shown?.querySelector("svg")).not.toBeNull();
  });
});
