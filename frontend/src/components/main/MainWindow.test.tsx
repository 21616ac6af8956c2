import { act, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AppState, Entry, ExecutionResult, Group, RunRecord } from "../../bridge/types";
import { shortWhen } from "../../lib/when";
import { entry, group, result } from "../../test/records";
import { initialLauncherState, useLauncherStore, type Notice } from "../../store/launcherStore";
import { pendingRunLog } from "../../store/runs";
import { deferred, fakeBridge, shellDispatch } from "../../test/fakeBridge";
import { SORT_STORAGE_KEY, VIEW_STORAGE_KEY } from "./derive";
import { MainWindow, MISSING_LOG_NOTICE } from "./MainWindow";
import { NoticeToast, useNoticeTimer } from "./NoticeToast";
import { chooseOption, selectValue } from "../../test/select";

type User = ReturnType<typeof userEvent.setup>;

const snapshot = (groups: Group[], entries: Entry[]): AppState => ({ groups, entries, settings: [] });

/** Three groups: 开发 with two entries, 运维 with one, 空 with none. */
const catalogue = snapshot(
  [group(1, "开发"), group(2, "运维"), group(3, "空")],
  [
    entry(1, 1, { name: "启动后端", clickCount: 1, lastClickedAt: "2025-01-01T00:00:00Z" }),
    entry(2, 2, { name: "部署", clickCount: 4 }),
    entry(3, 1, { name: "构建前端", scriptPath: "npm", arguments: "run build", clickCount: 1, lastClickedAt: "2025-02-01T00:00:00Z" }),
  ],
);

async function renderLoaded(state: AppState = catalogue) {
  fakeBridge.reply("GetState", () => state);
  const view = render(<MainWindow />);
  await screen.findByText(`${state.entries?.length ?? 0} 个入口`);
  return view;
}

const title = () => screen.getByRole("heading", { level: 1 });
const sidebar = () => screen.getByRole("navigation", { name: "分组导航" });
const search = () => screen.getByRole("textbox", { name: "搜索名称、路径或参数" });
const cardNames = () => screen.queryAllByRole("article").map((card) => card.getAttribute("aria-label"));

beforeEach(() => {
  useLauncherStore.setState({ ...initialLauncherState });
});
/** The events of a run that another process started and ended. */
const startedEvent = (entryId: number, entryName: string) => ({
  entryId,
  entryName,
  kind: "started",
  stream: "system",
  text: "",
  status: "running",
  error: "",
  exitCode: -1,
  timestamp: "2025-03-01T10:00:00Z",
  durationMs: 0,
  outputEnd: 0,
  stderrRanges: [] as number[],
});
const finishedEvent = (entryId: number, entryName: string) => ({
  ...startedEvent(entryId, entryName),
  kind: "finished",
  status: "stopped",
  timestamp: "2025-03-01T10:00:05Z",
  durationMs: 5000,
});

describe("content area", () => {
  it("shows the loading line while the first load runs, then the catalogue", async () => {
    const answer = deferred<AppState>();
    fakeBridge.reply("GetState", () => answer.promise);
    render(<MainWindow />);
    expect(screen.getByText("正在加载本地数据…")).toBeInTheDocument();
    await act(async () => answer.resolve(catalogue));
    expect(screen.queryByText("正在加载本地数据…")).not.toBeInTheDocument();
    expect(cardNames()).toEqual(["启动后端", "构建前端", "部署"]);
  });

  // The page's start (main.tsx) loads before React's first render; the view
  // then takes that load instead of asking again.
  it.each([
    ["answered before the first render: the first render draws it", true],
    ["not answered yet: the loading line, then the catalogue", false],
  ])("a load started before the view, %s", async (_case, answered) => {
    const answer = deferred<AppState>();
    fakeBridge.reply("GetState", () => answer.promise);
    const loading = useLauncherStore.getState().load();
    if (answered) await act(async () => answer.resolve(catalogue));
    const added = new MutationObserver(() => undefined);
    added.observe(document.body, { childList: true, subtree: true, characterData: true });
    render(<MainWindow />);
    const drawnTexts = added
      .takeRecords()
      .flatMap((record) => [...record.addedNodes].map((node) => node.textContent ?? ""))
      .join("\n");
    added.disconnect();
    expect(drawnTexts.includes("正在加载本地数据…")).toBe(!answered);
    expect(cardNames().length > 0).toBe(answered);
    if (!answered) await act(async () => answer.resolve(catalogue));
    await loading;
    expect(cardNames()).toEqual(["启动后端", "构建前端", "部署"]);
    expect(screen.queryByText("正在加载本地数据…")).not.toBeInTheDocument();
    expect(fakeBridge.callsOf("GetState")).toHaveLength(1);
  });

  it("shows no counts until the first catalogue comes", async () => {
    const answer = deferred<AppState>();
    fakeBridge.reply("GetState", () => answer.promise);
    render(<MainWindow />);
    const all = within(sidebar()).getByRole("button", { name: "全部入口" });
    expect(screen.queryByText(/个入口/)).not.toBeInTheDocument();
    expect(title().nextElementSibling).toHaveTextContent(/^…$/);
    expect(all).toHaveTextContent(/^全部入口…$/);
    await act(async () => answer.resolve(catalogue));
    expect(screen.getByText("3 个入口")).toBeInTheDocument();
    expect(all).toHaveTextContent(/^全部入口3$/);
  });

  it("shows a failed load with 重新加载, which loads again", async () => {
    fakeBridge.fail("GetState", "unable to open database file");
    const user = userEvent.setup();
    render(<MainWindow />);
    expect(await screen.findByText("unable to open database file")).toBeInTheDocument();
    fakeBridge.reply("GetState", () => catalogue);
    await user.click(screen.getByRole("button", { name: "重新加载" }));
    expect(await screen.findByText("3 个入口")).toBeInTheDocument();
    expect(fakeBridge.callsOf("GetState")).toHaveLength(2);
  });

  it.each<{ case: string; state?: AppState; stored?: string; act?: (user: User) => Promise<void>; title: string; text: string; names: string[] }>([
    {
      case: "no group at all, whatever the search holds",
      state: snapshot([], []),
      act: (user) => user.type(search(), "abc"),
      title: "全部入口",
      text: "先创建一个分组",
      names: [],
    },
    {
      case: "empty group selected",
      act: (user) => user.click(within(sidebar()).getByRole("button", { name: "空" })),
      title: "空",
      text: "这里还没有入口",
      names: [],
    },
    {
      case: "a search of blanks in an empty group counts as a search",
      act: async (user) => {
        await user.click(within(sidebar()).getByRole("button", { name: "空" }));
        await user.type(search(), "  ");
      },
      title: "空",
      text: "没有匹配的入口",
      names: [],
    },
    {
      case: "all entries in sections, groups without visible entries left out",
      title: "全部入口",
      text: "查看分组",
      names: ["启动后端", "构建前端", "部署"],
    },
    {
      case: "search narrows the sections",
      act: (user) => user.type(search(), " RUN B"),
      title: "全部入口",
      text: "查看分组",
      names: ["构建前端"],
    },
    {
      case: "frequency view restored from storage",
      stored: "frequency",
      title: "全部入口",
      text: "按使用频率",
      names: ["部署", "构建前端", "启动后端"],
    },
    {
      case: "a selected group ignores the frequency mode",
      stored: "frequency",
      act: (user) => user.click(within(sidebar()).getByRole("button", { name: "开发" })),
      title: "开发",
      text: "2 个入口",
      names: ["启动后端", "构建前端"],
    },
  ])("$case", async ({ state, stored, act: steps, title: heading, text, names }) => {
    if (stored) localStorage.setItem(SORT_STORAGE_KEY, stored);
    const user = userEvent.setup();
    await renderLoaded(state);
    await steps?.(user);
    expect(title()).toHaveTextContent(heading);
    expect(screen.getAllByText(text).length).toBeGreaterThan(0);
    expect(cardNames()).toEqual(names);
  });

  it("sections carry name, count and 查看分组, which selects the group", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    const sections = screen.getAllByRole("region").filter((region) => region.getAttribute("aria-label") !== "执行日志");
    expect(sections.map((s) => s.getAttribute("aria-label"))).toEqual(["开发", "运维"]);
    expect(within(sections[0]!).getByText("2")).toBeInTheDocument();
    await user.click(within(sections[1]!).getByRole("button", { name: "查看分组" }));
    expect(title()).toHaveTextContent("运维");
    expect(screen.queryByRole("combobox", { name: "全部入口排序" })).not.toBeInTheDocument();
  });

  it("no match: 清除搜索 empties the box; the header count follows the search, the sidebar counts do not", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    await user.type(search(), "nothing-like-this");
    expect(screen.getByText("没有匹配的入口")).toBeInTheDocument();
    expect(screen.getByText("0 个入口")).toBeInTheDocument();
    expect(within(sidebar()).getByRole("button", { name: "全部入口" })).toHaveTextContent("3");
    expect(within(sidebar()).getByRole("button", { name: "开发" })).toHaveTextContent("2");
    await user.click(screen.getByRole("button", { name: "清除搜索" }));
    expect(search()).toHaveValue("");
    expect(screen.getByText("3 个入口")).toBeInTheDocument();
  });

  it("新增入口 is disabled without groups", async () => {
    await renderLoaded(snapshot([], []));
    expect(screen.getByRole("button", { name: "新增入口" })).toBeDisabled();
  });
});

describe("sort mode", () => {
  it.each([
    ["frequency", "frequency"],
    ["FREQUENCY", "default"],
    [null, "default"],
  ])("stored %s shows %s; a change is stored at once and survives a remount", async (stored, shown) => {
    if (stored !== null) localStorage.setItem(SORT_STORAGE_KEY, stored);
    const user = userEvent.setup();
    const view = await renderLoaded();
    const labels = { default: "默认排序", frequency: "使用频率" } as const;
    const select = screen.getByRole("combobox", { name: "全部入口排序" });
    expect(selectValue(select)).toBe(shown);
    expect(select).toHaveTextContent(labels[shown as keyof typeof labels]);
    const next = shown === "frequency" ? "default" : "frequency";
    await chooseOption(user, select, labels[next]);
    expect(localStorage.getItem(SORT_STORAGE_KEY)).toBe(next);
    view.unmount();
    await renderLoaded();
    expect(selectValue(screen.getByRole("combobox", { name: "全部入口排序" }))).toBe(next);
  });
});

describe("entry view", () => {
  const views = () => screen.getByRole("group", { name: "视图" });
  const pressed = () =>
    within(views())
      .getAllByRole("button")
      .filter((button) => button.getAttribute("aria-pressed") === "true")
      .map((button) => button.getAttribute("aria-label"));
  const rowNames = () =>
    [...document.querySelectorAll("main [role=listitem]")].map((item) => item.getAttribute("aria-label"));

  it.each([
    ["list", "列表"],
    ["LIST", "卡片"],
    [null, "卡片"],
  ])("stored %s shows %s; a change is stored at once and survives a remount", async (stored, shown) => {
    if (stored !== null) localStorage.setItem(VIEW_STORAGE_KEY, stored);
    const user = userEvent.setup();
    const view = await renderLoaded();
    expect(pressed()).toEqual([shown]);
    const asList = shown === "列表";
    expect(asList ? rowNames() : cardNames()).toEqual(["启动后端", "构建前端", "部署"]);
    expect(asList ? cardNames() : rowNames()).toEqual([]);

    const next = asList ? "卡片" : "列表";
    await user.click(within(views()).getByRole("button", { name: next }));
    expect(pressed()).toEqual([next]);
    expect(localStorage.getItem(VIEW_STORAGE_KEY)).toBe(asList ? "cards" : "list");
    expect(asList ? cardNames() : rowNames()).toEqual(["启动后端", "构建前端", "部署"]);
    view.unmount();
    await renderLoaded();
    expect(pressed()).toEqual([next]);
  });

  it("the list follows the group, the search and the frequency order as the cards do", async () => {
    localStorage.setItem(VIEW_STORAGE_KEY, "list");
    localStorage.setItem(SORT_STORAGE_KEY, "frequency");
    const user = userEvent.setup();
    await renderLoaded();
    expect(rowNames()).toEqual(["部署", "构建前端", "启动后端"]);
    await user.type(search(), "build");
    expect(rowNames()).toEqual(["构建前端"]);
    await user.clear(search());
    await user.click(within(sidebar()).getByRole("button", { name: "开发" }));
    expect(rowNames()).toEqual(["启动后端", "构建前端"]);
    expect(pressed()).toEqual(["列表"]);
  });
});

describe("stop all", () => {
  const stopAll = () => screen.queryByRole("button", { name: "全部终止" });

  it("shows while runs go; asks naming them; 取消 stops nothing, 全部终止 stops each", async () => {
    fakeBridge.reply("ExecuteEntry", () => new Promise(() => undefined)).reply("StopEntry", () => null);
    const user = userEvent.setup();
    await renderLoaded();
    expect(stopAll()).not.toBeInTheDocument();
    await user.click(screen.getByRole("article", { name: "部署" }));
    await user.click(screen.getByRole("article", { name: "启动后端" }));
    // A run started elsewhere counts too.
    act(() => useLauncherStore.getState().handleExecutionEvent({ ...startedEvent(3, "构建前端") }));

    await user.click(stopAll()!);
    const dialog = await screen.findByRole("dialog", { name: "终止全部 3 个正在运行的入口？" });
    expect(dialog).toHaveTextContent("正在运行：启动后端、构建前端、部署。");
    await user.click(within(dialog).getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(fakeBridge.callsOf("StopEntry")).toEqual([]);

    await user.click(stopAll()!);
    await user.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "全部终止" }));
    expect(fakeBridge.callsOf("StopEntry")).toEqual([[1], [3], [2]]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("a refused stop shows its notice; the question closes by itself when the last run ends", async () => {
    fakeBridge.fail("StopEntry", "该入口没有正在运行的进程", "notFound");
    const user = userEvent.setup();
    await renderLoaded();
    act(() => useLauncherStore.getState().handleExecutionEvent(startedEvent(2, "部署")));
    await user.click(stopAll()!);
    await user.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "全部终止" }));
    await act(async () => undefined);
    expect(useLauncherStore.getState().notice).toMatchObject({ tone: "error", message: "该入口没有正在运行的进程" });

    await user.click(stopAll()!);
    expect(await screen.findByRole("dialog", { name: "终止全部 1 个正在运行的入口？" })).toBeInTheDocument();
    act(() => useLauncherStore.getState().handleExecutionEvent(finishedEvent(2, "部署")));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(stopAll()).not.toBeInTheDocument();
  });
});

describe("selection and deletion", () => {
  it("a selected group that vanishes from a new load returns the view to all entries", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    await user.click(within(sidebar()).getByRole("button", { name: "运维" }));
    expect(title()).toHaveTextContent("运维");
    fakeBridge.reply("GetState", () => snapshot([group(1, "开发")], [entry(1, 1)]));
    await act(() => useLauncherStore.getState().load());
    expect(title()).toHaveTextContent("全部入口");
    expect(screen.getByRole("combobox", { name: "全部入口排序" })).toBeInTheDocument();
  });

  it("deleting the selected group asks first, stays open on failure, then returns to all entries", async () => {
    fakeBridge.fail("DeleteGroup", "database is locked");
    const user = userEvent.setup();
    await renderLoaded();
    await user.click(within(sidebar()).getByRole("button", { name: "运维" }));
    await user.click(within(sidebar()).getByRole("button", { name: "分组操作：运维" }));
    await user.click(screen.getByRole("menuitem", { name: "删除分组" }));
    const dialog = await screen.findByRole("dialog", {
      name: "删除分组“运维”？",
      description: "该分组包含 1 个入口。该分组下的所有入口也会一并删除，此操作无法撤销。",
    });
    await user.click(within(dialog).getByRole("button", { name: "删除" }));
    expect(fakeBridge.callsOf("DeleteGroup")).toEqual([[2]]);
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    fakeBridge.reply("DeleteGroup", () => null);
    await user.click(within(dialog).getByRole("button", { name: "删除" }));
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(title()).toHaveTextContent("全部入口");
    expect(cardNames()).toEqual(["启动后端", "构建前端"]);
  });

  it("deleting an entry from its card asks with the entry's texts; 取消 sends nothing", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    await user.click(within(screen.getByRole("article", { name: "部署" })).getByRole("button", { name: "入口操作" }));
    await user.click(screen.getByRole("menuitem", { name: "删除入口" }));
    const dialog = screen.getByRole("dialog", {
      name: "删除入口“部署”？",
      description: "入口配置会从本地数据库中删除，此操作无法撤销。",
    });
    await user.click(within(dialog).getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(fakeBridge.callsOf("DeleteEntry")).toEqual([]);
  });

  it("the delete confirmation names the runs the deletion stops, also one that starts while it shows", async () => {
    fakeBridge.reply("DeleteGroup", () => null);
    const user = userEvent.setup();
    await renderLoaded();
    const running = (entryId: number) => ({ entryId, status: "running" as const, message: "运行中" });
    act(() => useLauncherStore.setState({ runStates: { 1: running(1), 2: running(2) } }));

    await user.click(within(screen.getByRole("article", { name: "部署" })).getByRole("button", { name: "入口操作" }));
    await user.click(screen.getByRole("menuitem", { name: "删除入口" }));
    await screen.findByRole("dialog", {
      name: "删除入口“部署”？",
      description: "该入口正在运行，删除会先终止它。入口配置会从本地数据库中删除，此操作无法撤销。",
    });
    await user.keyboard("{Escape}");
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());

    await user.click(within(sidebar()).getByRole("button", { name: "分组操作：开发" }));
    await user.click(screen.getByRole("menuitem", { name: "删除分组" }));
    const dialog = await screen.findByRole("dialog", {
      name: "删除分组“开发”？",
      description:
        "该分组包含 2 个入口，其中 1 个正在运行：启动后端。删除会先终止它们。该分组下的所有入口也会一并删除，此操作无法撤销。",
    });
    act(() =>
      useLauncherStore.setState({ runStates: { 1: running(1), 2: running(2), 3: running(3) } }),
    );
    expect(dialog).toHaveAccessibleDescription(
      "该分组包含 2 个入口，其中 2 个正在运行：启动后端、构建前端。删除会先终止它们。该分组下的所有入口也会一并删除，此操作无法撤销。",
    );
    await user.click(within(dialog).getByRole("button", { name: "删除" }));
    expect(fakeBridge.callsOf("DeleteGroup")).toEqual([[1]]);
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(cardNames()).toEqual(["部署"]);
  });

  it.each([
    ["a group selected proposes it", "运维", "2"],
    ["all entries propose the first group", null, "1"],
  ])("新增入口: %s", async (_case, selectName, value) => {
    const user = userEvent.setup();
    await renderLoaded();
    if (selectName) await user.click(within(sidebar()).getByRole("button", { name: selectName }));
    await user.click(screen.getByRole("button", { name: "新增入口" }));
    const dialog = await screen.findByRole("dialog", { name: "新增入口" });
    expect(selectValue(within(dialog).getByRole("combobox", { name: "所属分组" }))).toBe(value);
  });
});

describe("service events", () => {
  it.each([
    ["an entry with a run log", 2, { activeLogEntryID: 2, logPanelCollapsed: false, notice: null }],
    ["the id as text", "2", { activeLogEntryID: 2, logPanelCollapsed: false, notice: null }],
    ["an entry without a run log", 3, { activeLogEntryID: 1, logPanelCollapsed: true, notice: { tone: "error", message: MISSING_LOG_NOTICE } }],
    ["zero", 0, { activeLogEntryID: 1, logPanelCollapsed: true, notice: null }],
    ["a negative id", -2, { activeLogEntryID: 1, logPanelCollapsed: true, notice: null }],
    ["a fraction", 2.5, { activeLogEntryID: 1, logPanelCollapsed: true, notice: null }],
    ["not a number", "abc", { activeLogEntryID: 1, logPanelCollapsed: true, notice: null }],
  ])("execution:open-log with %s", async (_case, value, expected) => {
    await renderLoaded();
    act(() =>
      useLauncherStore.setState({
        logSessions: { 1: pendingRunLog(1, "启动后端", "A"), 2: pendingRunLog(2, "部署", "B") },
        activeLogEntryID: 1,
        logPanelCollapsed: true,
      }),
    );
    await act(async () => shellDispatch([{ name: "execution:open-log", data: value }]));
    expect(useLauncherStore.getState()).toMatchObject(expected);
  });

  it.each([
    ["an entry with a run log shows that log", 2, [], { activeLogEntryID: 2, pastRun: null, notice: null }],
    ["an entry without one shows its newest record", 3, [3], { activeLogEntryID: 3, pastRun: { id: 9, entryId: 3 }, notice: null }],
    ["an entry with no record either says so", 1, [1], { pastRun: null, notice: { tone: "error", message: MISSING_LOG_NOTICE } }],
    ["zero does nothing", 0, [], { activeLogEntryID: 5, pastRun: null, notice: null }],
  ])("app:show-last-run: %s", async (_case, value, asked, expected) => {
    const failedRecord: RunRecord = {
      id: 9,
      entryId: 3,
      entryName: "构建前端",
      status: "failed",
      exitCode: 3,
      error: "exit status 3",
      output: "scheduled output",
      startedAt: "2025-03-01T02:00:00Z",
      endedAt: "2025-03-01T02:00:01Z",
      durationMs: 1000,
      parameters: {},
      origin: "schedule",
    };
    fakeBridge.reply("GetRunHistory", (entryId: number) => (entryId === 3 ? [failedRecord] : []));
    await renderLoaded();
    act(() =>
      useLauncherStore.setState({
        logSessions: { 2: pendingRunLog(2, "部署", "B"), 5: pendingRunLog(5, "别的", "C") },
        activeLogEntryID: 5,
      }),
    );
    await act(async () => shellDispatch([{ name: "app:show-last-run", data: value }]));
    await vi.waitFor(() => expect(useLauncherStore.getState()).toMatchObject(expected));
    expect(fakeBridge.callsOf("GetRunHistory").map((args) => args[0])).toEqual(asked);
    if (value === 3) expect(await screen.findByText("scheduled output")).toBeInTheDocument();
  });

  it("an open-log right after a run's first events finds the run log those events made", async () => {
    await renderLoaded();
    await act(async () =>
      shellDispatch([
        { name: "execution:log", data: { entryId: 2, entryName: "部署", kind: "output", text: "hi\n" } },
        { name: "execution:open-log", data: 2 },
      ]),
    );
    expect(useLauncherStore.getState()).toMatchObject({ activeLogEntryID: 2, notice: null });
    expect(await screen.findByText("hi")).toBeInTheDocument();
  });
});

// A page that comes (back) while runs go on, as after a reload or a new web
// process: the cards, the log and 终止 are right again at once.
describe("runs going on when the page loads", () => {
  it("shows their cards running, their log so far, and 终止 stops them", async () => {
    fakeBridge.reply("GetLiveRuns", () => [
      { entryId: 2, entryName: "部署", startedAt: "2025-03-01T09:00:00Z", output: "step 1\nstep 2\n", outputEnd: 14, stopping: false, elsewhere: false },
      { entryId: 3, entryName: "构建前端", startedAt: "2025-03-01T09:30:00Z", output: "", outputEnd: 0, stopping: false, elsewhere: true },
    ]);
    fakeBridge.reply("StopEntry", () => null);
    await renderLoaded();
    const card = (name: string) => screen.getByRole("article", { name });
    await waitFor(() => expect(card("部署")).toHaveTextContent("运行中"));
    expect(card("构建前端")).toHaveTextContent("运行中");
    expect(card("启动后端")).not.toHaveTextContent("运行中");

    const user = userEvent.setup();
    // A press on a running card shows its log instead of starting it again.
    await user.click(card("部署"));
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([]);
    const log = screen.getByRole("region", { name: "执行日志" });
    await waitFor(() => expect(within(log).getByLabelText("日志内容")).toHaveTextContent(/step 1\s*step 2/));
    expect(selectValue(within(log).getByRole("combobox", { name: "选择执行日志" }))).toBe("2");
    await user.click(within(log).getByRole("button", { name: "终止" }));
    expect(fakeBridge.callsOf("StopEntry")).toEqual([[2]]);

    await act(async () =>
      shellDispatch([
        { name: "execution:log", data: { entryId: 2, entryName: "部署", kind: "output", stream: "system", text: "正在终止进程…\n" } },
        { name: "execution:log", data: { entryId: 2, entryName: "部署", kind: "finished", status: "stopped", exitCode: -1, timestamp: "2025-03-01T09:01:00Z" } },
      ]),
    );
    expect(card("部署")).toHaveTextContent("已终止");
    expect(within(log).getByLabelText("日志内容")).toHaveTextContent(/^部署.*step 1\s*step 2$/);
  });
});

describe("notice toast", () => {
  const notice = (id: number, tone: Notice["tone"], message = `n${id}`): Notice => ({ id, tone, message });

  it.each([
    ["success", "success" as const, 2_800],
    ["warning", "warning" as const, 5_000],
    ["error", "error" as const, 5_000],
  ])("a %s notice is cleared after %s ms", (_case, tone, ms) => {
    vi.useFakeTimers();
    const clear = vi.fn();
    renderHook(() => useNoticeTimer(notice(1, tone), clear));
    vi.advanceTimersByTime(ms - 1);
    expect(clear).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(clear).toHaveBeenCalledTimes(1);
  });

  it("a second notice within the first's time replaces it and gets its own full time", () => {
    vi.useFakeTimers();
    const clear = vi.fn();
    const { rerender, unmount } = renderHook(({ current }) => useNoticeTimer(current, clear), {
      initialProps: { current: notice(1, "error") as Notice | null },
    });
    vi.advanceTimersByTime(4_000);
    rerender({ current: notice(2, "success") });
    vi.advanceTimersByTime(2_799);
    expect(clear).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(clear).toHaveBeenCalledTimes(1);

    rerender({ current: notice(3, "error") });
    rerender({ current: null });
    vi.advanceTimersByTime(10_000);
    expect(clear).toHaveBeenCalledTimes(1);
    rerender({ current: notice(4, "error") });
    unmount();
    vi.advanceTimersByTime(10_000);
    expect(clear).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["success", "status"],
    ["warning", "status"],
    ["error", "alert"],
  ] as const)("shows a %s notice as %s", (tone, role) => {
    render(<NoticeToast notice={notice(1, tone, "入口已保存")} />);
    expect(screen.getByRole(role)).toHaveTextContent("入口已保存");
  });

  it("a run's notice says how long it took", () => {
    render(<NoticeToast notice={{ ...notice(1, "success", "执行成功"), durationMs: 117_400 }} />);
    expect(screen.getByRole("status")).toHaveTextContent(/^执行成功 · 1 分 57 秒$/);
  });

  it("the main window clears the store's notice when its time is up", async () => {
    await renderLoaded();
    vi.useFakeTimers();
    act(() => useLauncherStore.setState({ notice: notice(Date.now(), "success", "分组已创建") }));
    expect(screen.getByText("分组已创建").closest('[role="status"]')).not.toBeNull();
    act(() => vi.advanceTimersByTime(2_800));
    expect(useLauncherStore.getState().notice).toBeNull();
    expect(screen.queryByText("分组已创建")).not.toBeInTheDocument();
  });
});

describe("what happened last", () => {
  const last = (entryId: number, status: string, endedAt: string) => ({
    entryId,
    status,
    startedAt: endedAt,
    endedAt,
    durationMs: 117_000,
    exitCode: status === "failed" ? 1 : 0,
  });

  it("each card shows its last run from the history at start, until the entry runs here", async () => {
    fakeBridge.reply("GetLastRuns", () => [
      last(1, "failed", "2025-03-01T10:42:00Z"),
      last(2, "success", "2025-02-27T08:00:00Z"),
    ]);
    await renderLoaded();
    expect(fakeBridge.callsOf("GetLastRuns")).toEqual([[]]);
    const badge = (name: string) => within(screen.getByRole("article", { name })).queryByText(/^(成功|失败|已终止)$/);
    expect(badge("启动后端")?.closest(".status-badge")).toHaveAttribute("data-status", "failed");
    expect(badge("启动后端")?.closest(".status-badge")).toHaveTextContent(`失败· ${shortWhen("2025-03-01T10:42:00Z")}`);
    expect(badge("启动后端")?.closest(".status-badge")).toHaveAttribute("title", expect.stringContaining("用时 1 分 57 秒 · 退出码 1"));
    expect(badge("部署")?.closest(".status-badge")).toHaveAttribute("data-status", "success");
    expect(badge("构建前端")).toBeNull(); // never ran

    // A run on this page is newer than the history.
    const answer = deferred<ExecutionResult>();
    fakeBridge.reply("ExecuteEntry", () => answer.promise);
    const user = userEvent.setup();
    await user.click(screen.getByText("启动后端"));
    expect(within(screen.getByRole("article", { name: "启动后端" })).getByText("运行中")).toBeInTheDocument();
    await act(async () => answer.resolve(result(1, { endedAt: "2025-03-02T09:00:00Z" })));
    expect(badge("启动后端")?.closest(".status-badge")).toHaveAttribute("data-status", "success");
    expect(badge("启动后端")?.closest(".status-badge")).toHaveTextContent(`成功· ${shortWhen("2025-03-02T09:00:00Z")}`);
  });

  it("a catalogue whose last runs cannot be read shows no outcome and no error", async () => {
    fakeBridge.fail("GetLastRuns", "database is locked", "storage");
    await renderLoaded();
    expect(screen.queryByText("database is locked")).not.toBeInTheDocument();
    expect(document.querySelector(".status-badge")).toBeNull();
    expect(useLauncherStore.getState().lastRuns).toEqual({});
  });

  it("clearing an entry's history takes its last run away", async () => {
    fakeBridge.reply("GetLastRuns", () => [last(1, "failed", "2025-03-01T10:42:00Z"), last(2, "stopped", "2025-03-01T10:00:00Z")]);
    fakeBridge.reply("ClearRunHistory", () => null);
    await renderLoaded();
    await act(() => useLauncherStore.getState().clearRunHistory(1));
    expect(Object.keys(useLauncherStore.getState().lastRuns)).toEqual(["2"]);
    await act(() => useLauncherStore.getState().clearRunHistory(0));
    expect(useLauncherStore.getState().lastRuns).toEqual({});
    expect(document.querySelector(".status-badge")).toBeNull();
  });
});

describe("content scrolling", () => {
  it.each<[string, (user: User) => Promise<void>]>([
    ["another group", (user) => user.click(within(sidebar()).getByRole("button", { name: "运维" }))],
    ["a search", (user) => user.type(search(), "部")],
    ["another order", (user) => chooseOption(user, screen.getByRole("combobox", { name: "全部入口排序" }), "使用频率")],
  ])("starts at the top after %s", async (_, change) => {
    const user = userEvent.setup();
    await renderLoaded();
    const main = screen.getByRole("main");
    main.scrollTop = 500;
    expect(main.scrollTop).toBe(500);
    await change(user);
    expect(main.scrollTop).toBe(0);
  });
});

describe("long and right-to-left names", () => {
  const long = "长".repeat(120) + "名称".repeat(40);
  const rtl = "مرحبا بالعالم الطويل جدا";

  it.each([
    ["a 200-character name", long],
    ["a right-to-left name", rtl],
  ])("%s is whole on hover and to assistive technology wherever it is cut", async (_, name) => {
    const user = userEvent.setup();
    await renderLoaded(snapshot([group(1, name), group(2, "运维")], [entry(1, 1, { name }), entry(2, 2)]));
    await user.click(within(sidebar()).getByRole("button", { name }));
    act(() => useLauncherStore.setState({ logSessions: { 1: { ...pendingRunLog(1, name, ""), status: "success" } }, activeLogEntryID: 1 }));

    const cut = [
      title(),
      within(sidebar()).getByRole("button", { name }).querySelector("[title]"),
      screen.getByRole("article", { name }).querySelector("h3"),
      screen.getByRole("combobox", { name: "选择执行日志" }).querySelector("[title]"),
    ];
    for (const element of cut) {
      expect(element).toHaveAttribute("title", name);
      expect(element).toHaveAttribute("dir", "auto");
      expect(element).toHaveClass("truncate");
      expect(element).toHaveTextContent(name, { normalizeWhitespace: false });
    }
    expect(title()).toHaveAccessibleName(name);
    expect(screen.getByRole("article", { name })).toBeInTheDocument();
  });
});
