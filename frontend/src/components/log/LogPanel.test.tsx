import { act, fireEvent, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import { pendingRunLog, type RunLog } from "../../store/runs";
import { deferred, fakeBridge } from "../../test/fakeBridge";
import { LogPanel } from "./LogPanel";
import { LOG_ANSI_KEY } from "./logColour";
import { LOG_PANEL_HEIGHT_KEY } from "./panelHeight";
import { useFrameValue } from "./useFrameValue";
import { chooseOption, selectValue } from "../../test/select";

const runLog = (entryId: number, fields: Partial<RunLog> = {}): RunLog => ({
  ...pendingRunLog(entryId, `e${entryId}`, "2025-03-01T10:00:00.000Z"),
  ...fields,
});

const finished = (entryId: number, fields: Partial<RunLog> = {}) =>
  runLog(entryId, { status: "success", exitCode: 0, durationMs: 1500, endedAt: "2025-03-01T10:00:01.5Z", ...fields });

function seed(logs: RunLog[], extra: Partial<ReturnType<typeof useLauncherStore.getState>> = {}) {
  useLauncherStore.setState({
    logSessions: Object.fromEntries(logs.map((log) => [log.entryId, log])),
    ...extra,
  });
}

const panel = () => screen.getByRole("region", { name: "执行日志" });
const header = () => panel().querySelector("header") as HTMLElement;

let innerHeight: number;
beforeEach(() => {
  useLauncherStore.setState({ ...initialLauncherState, loading: false });
  innerHeight = window.innerHeight;
  Object.defineProperty(window, "innerHeight", { value: 900, configurable: true });
});
afterEach(() => {
  Object.defineProperty(window, "innerHeight", { value: innerHeight, configurable: true });
});

describe("LogPanel header and body", () => {
  it("with no run log: no picker, 等待执行, clear disabled, no exit code or stop, the hint", () => {
    render(<LogPanel />);
    expect(screen.queryByRole("combobox", { name: "选择执行日志" })).not.toBeInTheDocument();
    expect(header()).toHaveTextContent("等待执行");
    expect(header()).not.toHaveTextContent("退出码");
    expect(screen.getByRole("button", { name: "清空当前日志" })).toBeDisabled();
    expect(screen.queryByRole("button", { name: "终止" })).not.toBeInTheDocument();
    expect(screen.getByText("点击入口运行后，stdout 和 stderr 会实时显示在这里。")).toBeInTheDocument();
  });

  it.each([
    {
      case: "running, no output yet",
      log: runLog(1),
      label: "运行中",
      exit: null,
      stop: true,
      body: ["等待进程输出…"],
    },
    {
      case: "success with output",
      log: finished(1, { output: "line 1\n  line 2\n" }),
      label: "执行成功",
      exit: "退出码 0 · 1.5 秒",
      stop: false,
      body: ["line 1\n  line 2\n"],
    },
    {
      case: "stopped",
      log: finished(1, { status: "stopped", exitCode: 143, durationMs: 2100, output: "partial\n" }),
      label: "已终止",
      exit: "退出码 143 · 2.1 秒",
      stop: false,
      body: ["partial\n"],
    },
    {
      case: "the call itself failed",
      log: runLog(1, { status: "failed", error: "启动失败: no such file", endedAt: "x" }),
      label: "执行失败",
      exit: "退出码 -1 · 0 ms",
      stop: false,
      body: ["本次执行没有输出。", "启动失败: no such file"],
    },
  ])("$case", async ({ log, label, exit, stop, body }) => {
    seed([log]);
    render(<LogPanel />);
    expect(header()).toHaveTextContent(label);
    if (exit) expect(within(header()).getByText(exit)).toBeInTheDocument();
    else expect(header()).not.toHaveTextContent("退出码");
    expect(screen.queryByRole("button", { name: "终止" }) !== null).toBe(stop);
    for (const text of body) {
      expect(await screen.findByText((_, node) => node?.textContent === text && node.tagName !== "DIV")).toBeInTheDocument();
    }
  });

  it("a running run's label stands still; nothing in the panel animates", async () => {
    seed([runLog(1)]);
    render(<LogPanel />);
    expect(await screen.findByText("等待进程输出…")).toBeInTheDocument();
    expect(header()).toHaveTextContent("运行中");
    expect(panel().querySelector("[class*='animate-']")).toBeNull();
  });

  it("lists run logs newest first, equal names as separate options, and selecting one shows it", async () => {
    seed(
      [
        finished(1, { entryName: "构建", startedAt: "2025-03-01T09:00:00Z", output: "old run" }),
        finished(2, { entryName: "构建", startedAt: "2025-03-01T11:00:00Z", output: "new run" }),
        finished(3, { entryName: "部署", startedAt: "2025-03-01T10:00:00Z", output: "middle" }),
      ],
      { logPanelCollapsed: true },
    );
    const user = userEvent.setup();
    render(<LogPanel />);
    const picker = screen.getByRole("combobox", { name: "选择执行日志" });
    expect(selectValue(picker)).toBe("2");
    expect(picker).toHaveTextContent(/^构建$/);
    await user.click(picker);
    const options = await screen.findAllByRole("option");
    expect(options.map((o) => [o.textContent, o.getAttribute("aria-selected")])).toEqual([
      ["构建", "true"],
      ["部署", "false"],
      ["构建", "false"],
    ]);

    await user.click(options[2]!);
    expect(useLauncherStore.getState()).toMatchObject({ activeLogEntryID: 1, logPanelCollapsed: false });
    expect(selectValue(picker)).toBe("1");
    expect(await screen.findByText("old run")).toBeInTheDocument();
  });

  it("clear empties the shown (newest) run log and says so: it had output, it was cleared", async () => {
    seed([finished(1, { output: "done", error: "warn", startedAt: "A" }), runLog(2, { output: "partial", startedAt: "B" })]);
    const user = userEvent.setup();
    render(<LogPanel />);
    expect(await screen.findByText("partial")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "清空当前日志" }));
    expect(useLauncherStore.getState().logSessions[2]).toMatchObject({ output: "", status: "running", exitCode: -1 });
    expect(await screen.findByText("日志已清空，等待新的输出…")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "清空当前日志" })).toBeDisabled();

    await chooseOption(user, screen.getByRole("combobox", { name: "选择执行日志" }), "e1");
    expect(useLauncherStore.getState().activeLogEntryID).toBe(1);
    await user.click(screen.getByRole("button", { name: "清空当前日志" }));
    expect(useLauncherStore.getState().logSessions[1]).toMatchObject({ output: "", error: "", exitCode: 0 });
    expect(await screen.findByText("日志已清空。")).toBeInTheDocument();
    expect(screen.queryByText("本次执行没有输出。")).not.toBeInTheDocument();
  });
});

describe("LogPanel time", () => {
  afterEach(() => vi.useRealTimers());

  it("counts a running run's time once a second, then shows its exit code and duration", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-03-01T10:01:56.400Z"));
    seed([runLog(1, { startedAt: "2025-03-01T10:00:00.000Z" })], { activeLogEntryID: 1 });
    render(<LogPanel />);
    const counter = () => header().querySelector("[data-elapsed]");
    expect(counter()).toHaveTextContent("1 分 56 秒");
    act(() => vi.advanceTimersByTime(1000));
    expect(counter()).toHaveTextContent("1 分 57 秒");
    act(() =>
      useLauncherStore.setState({
        logSessions: { 1: finished(1, { startedAt: "2025-03-01T10:00:00.000Z", durationMs: 117_250, exitCode: 0 }) },
      }),
    );
    expect(counter()).toBeNull();
    expect(header()).toHaveTextContent("退出码 0 · 1 分 57 秒");
  });
});

describe("LogPanel standard error", () => {
  const E = "\x1b";
  const output = (text: string, stream: string, stderrRanges: number[] = []) =>
    act(() =>
      useLauncherStore.getState().handleExecutionEvent({
        entryId: 1,
        entryName: "e1",
        kind: "output",
        stream,
        text,
        status: "running",
        error: "",
        exitCode: 0,
        timestamp: "",
        durationMs: 0,
        outputEnd: 0,
        stderrRanges,
      }),
    );
  const tinted = () => [...panel().querySelectorAll(".log-stderr")].map((node) => node.textContent);

  it.each([
    // With colours: standard error's own colour stays; where it sets none, the stderr ink.
    ["on", "1", ["警告：磁盘快满了", "err"]],
    // Without colours, all of standard error in the ink (a line break goes with its line).
    ["off", "0", ["警告：磁盘快满了\n绿色错误\n", "err\n"]],
  ])("tints what came on standard error, colours %s", async (_colour, stored, expected) => {
    window.localStorage.setItem(LOG_ANSI_KEY, stored);
    seed([runLog(1)], { activeLogEntryID: 1 });
    render(<LogPanel />);
    output("开始\n", "stdout");
    output("警告：磁盘快满了\n", "stderr");
    output(`${E}[32m绿色错误${E}[0m\n`, "stderr");
    output("结束\n", "stdout");
    // A text the shell merged from both streams.
    output("合并 out err\n", "stdout", [7, 11]);
    await waitFor(() => expect(tinted()).toEqual(expected));
    expect(panel().querySelector("pre")).toHaveTextContent("开始 警告：磁盘快满了 绿色错误 结束 合并 out err", {
      normalizeWhitespace: true,
    });
    const green = [...panel().querySelectorAll("span")].find((node) => node.textContent === "绿色错误");
    if (stored === "1") expect(green).toHaveStyle({ color: "var(--ansi-2)" });
    else expect(green).toBeUndefined();
  });

  it("keeps the ink on what is left of standard error after the front of a long log was cut", async () => {
    window.localStorage.setItem(LOG_ANSI_KEY, "0");
    seed([runLog(1)], { activeLogEntryID: 1 });
    render(<LogPanel />);
    output("o".repeat(1_000) + "\n", "stdout");
    output("错误一\n" + ("e".repeat(99) + "\n").repeat(2_100), "stderr");
    output("最后\n", "stdout");
    output("错误二\n", "stderr");
    await waitFor(() => expect(tinted().at(-1)).toBe("错误二\n"));
    // Its first lines went with the front; the stderr ink starts where the log does
    // (in a span per block of the log) and leaves out what came on standard output.
    const ink = tinted().join("");
    expect(ink).toMatch(/^(e{99}\n)+错误二\n$/);
    expect(ink.length).toBeGreaterThan(190_000);
    expect(panel().querySelector("pre")!.textContent!.startsWith("… 较早的日志已截断 …")).toBe(true);
  });
});

describe("LogPanel stop", () => {
  it("shows 正在终止 while the request is pending, then is usable again", async () => {
    const answer = deferred<void>();
    fakeBridge.reply("StopEntry", () => answer.promise);
    seed([runLog(1)]);
    const user = userEvent.setup();
    render(<LogPanel />);
    const stop = screen.getByRole("button", { name: "终止" });
    expect(stop).toHaveAttribute("title", "终止当前运行及其子进程");
    await user.click(stop);
    expect(fakeBridge.callsOf("StopEntry")).toEqual([[1]]);
    expect(screen.getByRole("button", { name: "正在终止" })).toBeDisabled();
    await act(async () => answer.resolve());
    expect(screen.getByRole("button", { name: "终止" })).toBeEnabled();
  });

  it("a refused stop leaves the error notice and a usable button; another running log is stoppable meanwhile", async () => {
    const answer = deferred<void>();
    fakeBridge.reply("StopEntry", () => answer.promise);
    seed([runLog(1, { startedAt: "B" }), runLog(2, { startedAt: "A" })]);
    const user = userEvent.setup();
    render(<LogPanel />);
    await user.click(screen.getByRole("button", { name: "终止" }));
    await chooseOption(user, screen.getByRole("combobox", { name: "选择执行日志" }), "e2");
    expect(useLauncherStore.getState().activeLogEntryID).toBe(2);
    expect(screen.getByRole("button", { name: "终止" })).toBeEnabled();
    await chooseOption(user, screen.getByRole("combobox", { name: "选择执行日志" }), "e1");
    expect(useLauncherStore.getState().activeLogEntryID).toBe(1);
    await act(async () => answer.reject(new Error("该入口当前没有运行中的进程")));
    expect(screen.getByRole("button", { name: "终止" })).toBeEnabled();
    expect(useLauncherStore.getState().notice).toMatchObject({ tone: "error", message: "该入口当前没有运行中的进程" });
  });
});

describe("LogPanel height", () => {
  it.each([
    [null, "230px"],
    ["abc", "230px"],
    ["100", "230px"],
    ["10000", "580px"],
    ["300", "300px"],
  ])("stored %s starts at %s in a 900 px window", (stored, height) => {
    if (stored !== null) localStorage.setItem(LOG_PANEL_HEIGHT_KEY, stored);
    render(<LogPanel />);
    expect(panel().style.height).toBe(height);
  });

  it("folds to the 44 px header (no handle, no body) and unfolds again", async () => {
    seed([finished(1, { output: "out" })]);
    const user = userEvent.setup();
    render(<LogPanel />);
    await user.click(screen.getByRole("button", { name: "收起日志" }));
    expect(panel().style.height).toBe("44px");
    expect(screen.queryByTitle("上下拖动调整日志高度")).not.toBeInTheDocument();
    expect(screen.queryByText("out")).not.toBeInTheDocument();
    expect(screen.getByRole("button", { name: "清空当前日志" })).toBeEnabled();
    await user.click(screen.getByRole("button", { name: "展开日志" }));
    expect(panel().style.height).toBe("230px");
    expect(await screen.findByText("out")).toBeInTheDocument();
  });

  it("shrinks with the window and gets its chosen height back when the window grows", () => {
    localStorage.setItem(LOG_PANEL_HEIGHT_KEY, "500");
    render(<LogPanel />);
    expect(panel().style.height).toBe("500px");
    const resize = (height: number) =>
      act(() => {
        Object.defineProperty(window, "innerHeight", { value: height, configurable: true });
        window.dispatchEvent(new Event("resize"));
      });
    resize(700);
    expect(panel().style.height).toBe("340px");
    // The smallest window: the minimum, two rows of cards above it.
    resize(560);
    expect(panel().style.height).toBe("140px");
    resize(900);
    expect(panel().style.height).toBe("500px");
  });

  it("follows a drag of its top edge within the bounds and stores the whole-pixel height at the end", () => {
    render(<LogPanel />);
    const handle = screen.getByTitle("上下拖动调整日志高度");
    fireEvent.pointerDown(handle, { clientY: 600 });
    expect(document.body.style.cursor).toBe("row-resize");
    fireEvent.pointerMove(window, { clientY: 499.6 });
    expect(panel().style.height).toBe("330.4px");
    fireEvent.pointerMove(window, { clientY: -500 });
    expect(panel().style.height).toBe("580px");
    fireEvent.pointerMove(window, { clientY: 2000 });
    expect(panel().style.height).toBe("140px");
    fireEvent.pointerMove(window, { clientY: 499.6 });
    fireEvent.pointerUp(window);
    expect(localStorage.getItem(LOG_PANEL_HEIGHT_KEY)).toBe("330");
    expect(document.body.style.cursor).toBe("");
    fireEvent.pointerMove(window, { clientY: 100 });
    expect(panel().style.height).toBe("330.4px");
  });
});

describe("LogPanel scrolling", () => {
  it("scrolls the body to its end after new output while it follows", async () => {
    const scrolls: number[] = [];
    const proto = HTMLElement.prototype;
    const heightSpy = Object.getOwnPropertyDescriptor(Element.prototype, "scrollHeight");
    const topSpy = Object.getOwnPropertyDescriptor(Element.prototype, "scrollTop");
    Object.defineProperty(proto, "scrollHeight", { configurable: true, get: () => 5000 });
    Object.defineProperty(proto, "scrollTop", {
      configurable: true,
      get: () => 0,
      set: (value: number) => scrolls.push(value),
    });
    try {
      seed([runLog(1, { output: "a\n" })]);
      render(<LogPanel />);
      await screen.findByText("a");
      scrolls.length = 0;
      act(() => seed([runLog(1, { output: "a\nb\n" })]));
      await screen.findByText((_, node) => node?.tagName === "PRE" && node.textContent === "a\nb\n");
      expect(scrolls).toContain(5000);
    } finally {
      delete (proto as { scrollHeight?: number }).scrollHeight;
      delete (proto as { scrollTop?: number }).scrollTop;
      if (heightSpy) Object.defineProperty(Element.prototype, "scrollHeight", heightSpy);
      if (topSpy) Object.defineProperty(Element.prototype, "scrollTop", topSpy);
    }
  });
});

describe("LogPanel tab stops", () => {
  it("after the fold button comes the log's body, named and drawn with the focus mark", async () => {
    const user = userEvent.setup();
    render(<LogPanel />);
    screen.getByRole("button", { name: "收起日志" }).focus();
    await user.tab();
    expect(screen.getByLabelText("日志内容")).toHaveFocus();
    expect(screen.getByLabelText("日志内容")).toHaveClass("focus-visible:outline-solid");
  });
});

describe("LogPanel following the end", () => {
  // A body 200 px tall holding 5000 px of text, where scrollTop is whatever was last set.
  let top = 0;
  const geometry: [string, PropertyDescriptor][] = [
    ["scrollHeight", { configurable: true, get: () => 5000 }],
    ["clientHeight", { configurable: true, get: () => 200 }],
    ["scrollTop", { configurable: true, get: () => top, set: (value: number) => (top = Math.min(value, 4800)) }],
  ];
  beforeEach(() => {
    top = 0;
    for (const [name, descriptor] of geometry) Object.defineProperty(HTMLElement.prototype, name, descriptor);
  });
  afterEach(() => {
    for (const [name] of geometry) delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  });

  const body = () => screen.getByLabelText("日志内容");
  const lines = (count: number) => Array.from({ length: count }, (_, i) => `line ${i}\n`).join("");
  const print = async (output: string) => {
    act(() => seed([runLog(1, { output })]));
    await screen.findByText((_, node) => node?.tagName === "PRE" && node.textContent === output);
  };
  const scrollUser = (to: number, event: () => void) => {
    event();
    top = to;
    fireEvent.scroll(body());
  };

  it.each<[string, () => void]>([
    ["the wheel", () => fireEvent.wheel(body(), { deltaY: -120 })],
    ["a key", () => fireEvent.keyDown(body(), { key: "PageUp" })],
    ["the scroll bar", () => fireEvent.pointerDown(body())],
    ["anything that moves the view up", () => undefined],
  ])("scrolling up by %s keeps the place while the run prints; 回到底部 follows again", async (_, event) => {
    const user = userEvent.setup();
    seed([runLog(1, { output: lines(40) })]);
    render(<LogPanel />);
    await screen.findByText(/line 39/);
    expect(top).toBe(4800);

    scrollUser(1000, event);
    fireEvent.pointerUp(window);
    await print(lines(52));
    expect(top).toBe(1000);
    const back = await screen.findByRole("button", { name: "回到底部 · 12 行新输出" });

    await user.click(back);
    expect(top).toBe(4800);
    expect(screen.queryByRole("button", { name: /回到底部/ })).not.toBeInTheDocument();
    top = 4000;
    await print(lines(53));
    expect(top).toBe(4800);
  });

  it("follows again once the user scrolls back to the end, and for a new run", async () => {
    seed([runLog(1, { output: lines(40) })]);
    render(<LogPanel />);
    await screen.findByText(/line 39/);
    scrollUser(300, () => fireEvent.wheel(body(), { deltaY: -50 }));
    await print(lines(41));
    expect(top).toBe(300);
    expect(await screen.findByRole("button", { name: "回到底部 · 1 行新输出" })).toBeInTheDocument();

    scrollUser(4800, () => fireEvent.wheel(body(), { deltaY: 400 }));
    await print(lines(42));
    expect(screen.queryByRole("button", { name: /回到底部/ })).not.toBeInTheDocument();
    top = 0;
    await print(lines(43));
    expect(top).toBe(4800);

    scrollUser(300, () => fireEvent.keyDown(body(), { key: "Home" }));
    expect(await screen.findByRole("button", { name: "回到底部" })).toBeInTheDocument();
    fireEvent.keyDown(body(), { key: "End" });
    expect(top).toBe(4800);
    expect(screen.queryByRole("button", { name: /回到底部/ })).not.toBeInTheDocument();
    scrollUser(300, () => fireEvent.keyDown(body(), { key: "ArrowUp" }));
    expect(await screen.findByRole("button", { name: "回到底部" })).toBeInTheDocument();
    act(() => seed([runLog(1, { output: "again\n", startedAt: "2025-03-01T11:00:00.000Z" })]));
    await screen.findByText("again");
    expect(top).toBe(4800);
    expect(screen.queryByRole("button", { name: /回到底部/ })).not.toBeInTheDocument();
  });
});

describe("useFrameValue", () => {
  it("takes many changes within a frame as one, the last", () => {
    let frame: (() => void) | null = null;
    const schedule = (callback: () => void) => {
      frame = callback;
      return () => {
        frame = null;
      };
    };
    let renders = 0;
    const { result, rerender } = renderHook(
      ({ value }) => {
        renders += 1;
        return useFrameValue(value, schedule);
      },
      { initialProps: { value: "a" } },
    );
    rerender({ value: "ab" });
    rerender({ value: "abc" });
    rerender({ value: "abcd" });
    expect(result.current).toBe("a");
    const before = renders;
    const run = frame as unknown as () => void;
    frame = null;
    act(() => run());
    expect(result.current).toBe("abcd");
    expect(renders - before).toBe(1);
    expect(frame).toBeNull();
  });
});
