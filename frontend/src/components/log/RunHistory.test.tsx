import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { blankRecord, type RunRecord } from "../../bridge/types";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import { LOG_TRUNCATION_MARKER } from "../../store/logText";
import { pendingRunLog, type RunLog } from "../../store/runs";
import { fakeBridge } from "../../test/fakeBridge";
import { LOG_ANSI_KEY } from "./logColour";
import { LogPanel } from "./LogPanel";
import { historyTime } from "./RunHistoryMenu";
import { chooseOption, selectValue } from "../../test/select";

const E = "\x1b";

const record = (id: number, fields: Partial<RunRecord> = {}): RunRecord => ({
  id,
  entryId: 1,
  entryName: "备份",
  status: "success",
  exitCode: 0,
  error: "",
  output: `output of run ${id}`,
  startedAt: "2025-03-01T02:00:00Z",
  endedAt: "2025-03-01T02:00:01.5Z",
  durationMs: 1500,
  parameters: {},
  origin: "window",
  ...fields,
});

const liveLog = (fields: Partial<RunLog> = {}): RunLog => ({
  ...pendingRunLog(1, "备份", "2025-03-02T10:00:00.000Z"),
  status: "success",
  exitCode: 0,
  durationMs: 20,
  output: "live output",
  ...fields,
});

const panel = () => screen.getByRole("region", { name: "执行日志" });
const header = () => panel().querySelector("header") as HTMLElement;

beforeEach(() => {
  useLauncherStore.setState({ ...initialLauncherState, loading: false });
  window.localStorage.clear();
});

describe("run history in the log panel", () => {
  it("lists the shown entry's runs and shows a chosen one as a past run, with the way back", async () => {
    const records = [
      record(3, { status: "failed", exitCode: 2, error: "exit status 2", durationMs: 250 }),
      record(2, { status: "stopped", exitCode: -1 }),
      record(1),
    ];
    fakeBridge.reply("GetRunHistory", () => records);
    useLauncherStore.setState({ logSessions: { 1: liveLog() }, activeLogEntryID: 1 });
    const user = userEvent.setup();
    render(<LogPanel />);

    await user.click(await within(header()).findByRole("button", { name: "运行历史" }));
    expect(fakeBridge.callsOf("GetRunHistory")).toEqual([[1, 20]]);
    const menu = await screen.findByRole("menu", { name: "运行历史" });
    const items = await within(menu).findAllByRole("menuitem");
    // Three runs, newest first, then 清空历史.
    expect(items.map((item) => item.getAttribute("aria-label") ?? item.textContent)).toEqual([
      `${historyTime(records[0]!.startedAt)} 执行失败 250 ms`,
      `${historyTime(records[1]!.startedAt)} 已终止 1.5 秒`,
      `${historyTime(records[2]!.startedAt)} 执行成功 1.5 秒`,
      "清空历史",
    ]);
    expect(items[0]!.querySelector("svg")).toHaveClass("text-red-600");
    expect(items[1]!.querySelector("svg")).toHaveClass("text-amber-600");

    await user.click(items[0]!);
    const body = screen.getByLabelText("历史记录");
    expect(body).toHaveTextContent(/^历史记录 · 2025\/3\/1 \d\d:00:00/);
    expect(body).toHaveTextContent("output of run 3");
    expect(body).toHaveTextContent("exit status 2");
    expect(body).not.toHaveTextContent("live output");
    expect(header()).toHaveTextContent("执行失败");
    expect(header()).toHaveTextContent("退出码 2 · 250 ms");
    expect(within(header()).getByRole("button", { name: "清空当前日志" })).toBeDisabled();

    await user.click(screen.getByRole("button", { name: "返回实时日志" }));
    expect(screen.queryByLabelText("历史记录")).not.toBeInTheDocument();
    expect(panel()).toHaveTextContent("live output");
    expect(header()).toHaveTextContent("执行成功");
  });

  it("marks runs started by a timer or the command line, and skipped runs", async () => {
    const records = [
      record(4, { status: "skipped", exitCode: -1, output: "", durationMs: 0, origin: "schedule" }),
      record(3, { origin: "schedule" }),
      record(2, { status: "failed", exitCode: 3, origin: "command" }),
      record(1),
    ];
    fakeBridge.reply("GetRunHistory", () => records);
    useLauncherStore.setState({ logSessions: { 1: liveLog() }, activeLogEntryID: 1 });
    const user = userEvent.setup();
    render(<LogPanel />);

    await user.click(await within(header()).findByRole("button", { name: "运行历史" }));
    const menu = await screen.findByRole("menu", { name: "运行历史" });
    const items = (await within(menu).findAllByRole("menuitem")).slice(0, 4);
    expect(items.map((item) => item.getAttribute("aria-label"))).toEqual([
      `${historyTime(records[0]!.startedAt)} 已跳过 0 ms 定时`,
      `${historyTime(records[1]!.startedAt)} 执行成功 1.5 秒 定时`,
      `${historyTime(records[2]!.startedAt)} 执行失败 1.5 秒 命令行`,
      `${historyTime(records[3]!.startedAt)} 执行成功 1.5 秒`,
    ]);
    // The badges are seen, not only read out; a window run has none.
    expect(items.map((item) => item.textContent)).toEqual([
      expect.stringContaining("定时"),
      expect.stringContaining("定时"),
      expect.stringContaining("命令行"),
      expect.not.stringMatching(/定时|命令行/),
    ]);

    await user.click(items[0]!);
    expect(header()).toHaveTextContent("已跳过");
  });

  it("a new run of the entry takes the panel back to the live log", async () => {
    fakeBridge.reply("ExecuteEntry", () => new Promise(() => undefined));
    useLauncherStore.setState({ logSessions: { 1: liveLog() }, activeLogEntryID: 1 });
    render(<LogPanel />);
    act(() => useLauncherStore.getState().showPastRun(record(9)));
    expect(screen.getByLabelText("历史记录")).toHaveTextContent("output of run 9");
    act(() => void useLauncherStore.getState().executeEntry(1));
    expect(screen.queryByLabelText("历史记录")).not.toBeInTheDocument();
    expect(panel()).toHaveTextContent("等待进程输出…");
  });

  it("says so when there is no history, and clears it after the confirmation", async () => {
    let stored = [record(1)];
    fakeBridge.reply("GetRunHistory", () => stored);
    fakeBridge.reply("ClearRunHistory", () => {
      stored = [];
      return null;
    });
    useLauncherStore.setState({ logSessions: { 1: liveLog() }, activeLogEntryID: 1 });
    const user = userEvent.setup();
    render(<LogPanel />);
    await user.click(await within(header()).findByRole("button", { name: "运行历史" }));
    await user.click(await screen.findByRole("menuitem", { name: "清空历史" }));
    const dialog = screen.getByRole("dialog", { name: "清空“备份”的运行历史？" });
    expect(fakeBridge.callsOf("ClearRunHistory")).toEqual([]);
    await user.click(within(dialog).getByRole("button", { name: "清空" }));
    expect(fakeBridge.callsOf("ClearRunHistory")).toEqual([[1]]);
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(useLauncherStore.getState().notice?.message).toBe("运行历史已清空");

    await user.click(await within(header()).findByRole("button", { name: "运行历史" }));
    expect(await screen.findByRole("menuitem", { name: "暂无运行历史" })).toHaveAttribute("data-disabled");
    expect(screen.getByRole("menuitem", { name: "清空历史" })).toHaveAttribute("data-disabled");
  });

  it("a failed clear keeps the dialog open and shows the service's text", async () => {
    fakeBridge.reply("GetRunHistory", () => [record(1)]);
    fakeBridge.fail("ClearRunHistory", "database is locked");
    useLauncherStore.setState({ logSessions: { 1: liveLog() }, activeLogEntryID: 1 });
    const user = userEvent.setup();
    render(<LogPanel />);
    await user.click(await within(header()).findByRole("button", { name: "运行历史" }));
    await user.click(await screen.findByRole("menuitem", { name: "清空历史" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "清空" }));
    await waitFor(() => expect(useLauncherStore.getState().notice?.message).toBe("database is locked"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it("formats times", () => {
    const now = new Date("2025-03-01T12:00:00");
    expect(historyTime(new Date("2025-03-01T08:05:09").toISOString(), now)).toBe("08:05:09");
    expect(historyTime(new Date("2025-02-27T08:05:09").toISOString(), now)).toBe("2025/2/27 08:05");
    expect(historyTime("", now)).toBe("");
  });
});

describe("colour in the log", () => {
  const coloured = `${E}[31mred${E}[0m plain ${E}[1;38;2;1;2;3mdeep${E}[0m\n20%\r40%\r60%${E}]0;title\x07${E}[2K`;

  it("is on by default; the switch turns it off, which is remembered and wins over the default", async () => {
    useLauncherStore.setState({ logSessions: { 1: liveLog({ output: coloured }) }, activeLogEntryID: 1 });
    const user = userEvent.setup();
    const { unmount } = render(<LogPanel />);
    const toggle = within(header()).getByRole("button", { name: "彩色输出" });
    expect(toggle).toHaveAttribute("aria-pressed", "true");
    expect(panel().querySelector("pre[data-ansi]")!.textContent).toBe("red plain deep\n60%");
    await user.click(toggle);
    expect(toggle).toHaveAttribute("aria-pressed", "false");
    expect(window.localStorage.getItem(LOG_ANSI_KEY)).toBe("0");
    unmount();
    render(<LogPanel />);
    expect(within(header()).getByRole("button", { name: "彩色输出" })).toHaveAttribute("aria-pressed", "false");
    // Off: the same text without colours, and still no piece of a sequence.
    const pre = panel().querySelector("pre")!;
    expect(pre).not.toHaveAttribute("data-ansi");
    expect(pre.querySelector("span")).toBeNull();
    expect(pre.textContent).toBe("red plain deep\n60%");
  });

  it.each([false, true])("a forced-colour build and a progress bar read cleanly (colour %s)", (on) => {
    window.localStorage.setItem(LOG_ANSI_KEY, on ? "1" : "0");
    const output = `${E}[1;32m\u2714 build ok ${E}[0m\n[1/3] ${E}[33m...${E}[0m\r[2/3]\r[3/3] done${E}[K\n${E}]8;;x${E}\\`;
    useLauncherStore.setState({ logSessions: { 1: liveLog({ output }) }, activeLogEntryID: 1 });
    render(<LogPanel />);
    const text = panel().querySelector("pre")!.textContent!;
    expect(text).toBe("\u2714 build ok \n[3/3] done\n");
    expect(text).not.toMatch(/\x1b|\[\d+(;\d+)*m/);
  });

  it("renders colours as styled spans, overwrites on a carriage return and drops other sequences", () => {
    window.localStorage.setItem(LOG_ANSI_KEY, "1");
    useLauncherStore.setState({ logSessions: { 1: liveLog({ output: coloured }) }, activeLogEntryID: 1 });
    render(<LogPanel />);
    const pre = panel().querySelector("pre[data-ansi]")!;
    expect(pre.textContent).toBe("red plain deep\n60%");
    const spans = [...pre.querySelectorAll("span")];
    expect(spans.map((span) => span.textContent)).toEqual(["red", "deep"]);
    expect(spans[0]!.style.color).toBe("var(--ansi-1)");
    expect(spans[1]).toHaveClass("font-bold");
    expect(spans[1]!.style.color).toBe("rgb(1, 2, 3)");
  });

  it("joins a sequence split between two events, and survives the page's cut", async () => {
    window.localStorage.setItem(LOG_ANSI_KEY, "1");
    const store = useLauncherStore.getState();
    useLauncherStore.setState({ logSessions: { 1: liveLog({ status: "running", output: "" }) }, activeLogEntryID: 1 });
    render(<LogPanel />);
    const ansiText = async (expected: string) => {
      await waitFor(() => expect(panel().querySelector("pre[data-ansi]")?.textContent).toBe(expected));
      return panel().querySelector("pre[data-ansi]")!;
    };
    const output = (text: string) =>
      act(() =>
        store.handleExecutionEvent({
          entryId: 1,
          entryName: "备份",
          kind: "output",
          stream: "stdout",
          text,
          status: "running",
          error: "",
          exitCode: 0,
          timestamp: "2025-03-02T10:00:01Z",
          durationMs: 0,
          outputEnd: 0,
          stderrRanges: [],
        }),
      );
    output(`ok ${E}[3`);
    await ansiText("ok ");
    output(`2mgreen`);
    const pre = await ansiText("ok green");
    expect(pre.querySelector("span")!.style.color).toBe("var(--ansi-2)");

    // A cut inside a sequence leaves no piece of it on show.
    act(() =>
      useLauncherStore.setState({
        logSessions: { 1: liveLog({ output: `${LOG_TRUNCATION_MARKER}1;31mtail${E}[0m` }) },
      }),
    );
    await ansiText(`${LOG_TRUNCATION_MARKER}tail`);
  });

  it.each([false, true])("a long log is drawn in blocks of whole lines with the same text (colour %s)", (on) => {
    window.localStorage.setItem(LOG_ANSI_KEY, on ? "1" : "0");
    const lines = Array.from({ length: 3000 }, (_, i) => `${E}[3${i % 8}mline ${i}${E}[0m ${"x".repeat(i % 50)}`);
    const output = `${lines.join("\n")}\n\n`;
    useLauncherStore.setState({ logSessions: { 1: liveLog({ output }) }, activeLogEntryID: 1 });
    render(<LogPanel />);
    const pre = panel().querySelector("pre")!;
    const blocks = [...pre.children];
    expect(blocks.length).toBeGreaterThan(5);
    expect(blocks.every((block) => block.tagName === "DIV")).toBe(true);
    const shown = output.replace(/\x1b\[\d+m/g, "");
    expect(pre.textContent).toBe(shown);
    // Every block but the last ends with its line's break: no line is split or joined.
    expect(blocks.slice(0, -1).every((block) => block.textContent!.endsWith("\n"))).toBe(true);
  });

  it.each([false, true])("hostile output stays text (colour %s)", (on) => {
    window.localStorage.setItem(LOG_ANSI_KEY, on ? "1" : "0");
    const hostile =
      `<img src=x onerror="window.__pwned=1"><script>window.__pwned=1</script>` +
      `${E}]8;;javascript:alert(1)${E}\\<a href="javascript:alert(1)">link</a>${E}]8;;${E}\\` +
      `${E}[31m<b onclick=alert(1)>bold</b>`;
    useLauncherStore.setState({ logSessions: { 1: liveLog({ output: hostile }) }, activeLogEntryID: 1 });
    render(<LogPanel />);
    const pre = panel().querySelector("pre")!;
    expect(pre.querySelector("img, script, a, b")).toBeNull();
    expect(pre.textContent).toContain('<img src=x onerror="window.__pwned=1">');
    expect(pre.textContent).toContain("<b onclick=alert(1)>bold</b>");
    expect((window as { __pwned?: number }).__pwned).toBeUndefined();
  });
});

// The picker, the text, the status and the header describe one run, also
// when the panel shows a past run of an entry that has no live log here.
describe("which run the log panel names", () => {
  const otherLog = (fields: Partial<RunLog> = {}): RunLog => ({
    ...pendingRunLog(2, "部署", "2025-03-02T11:00:00.000Z"),
    status: "success",
    exitCode: 0,
    output: "deploy output",
    ...fields,
  });
  const pastOfBackup = record(9, { status: "failed", exitCode: 4, output: "backup last night", startedAt: "2025-03-01T02:00:00Z" });
  const entries = [
    { ...blankRecord("Entry"), id: 1, groupId: 1, name: "备份" },
    { ...blankRecord("Entry"), id: 2, groupId: 1, name: "部署" },
    { ...blankRecord("Entry"), id: 3, groupId: 1, name: "同步" },
  ];
  const picker = () => screen.getByRole("combobox", { name: "选择执行日志" });

  const checkPast = () => {
    expect(selectValue(picker())).toBe("1");
    expect(picker()).toHaveTextContent(/^备份$/);
    const body = screen.getByLabelText("历史记录");
    // Which run it is: its start, with the entry's name.
    expect(body).toHaveTextContent(/^历史记录 · 2025\/3\/1 \d\d:00:00备份/);
    expect(body).toHaveTextContent("backup last night");
    expect(header()).toHaveTextContent("执行失败");
    expect(header()).toHaveTextContent("退出码 4");
  };
  const startedElsewhere = () =>
    act(() => {
      useLauncherStore.getState().handleExecutionEvent({
        ...blankRecord("ExecutionEvent"),
        entryId: 3,
        entryName: "同步",
        kind: "started",
        stream: "system",
        status: "running",
        timestamp: "2025-03-02T12:00:00Z",
      });
    });

  it("after 查看上次运行 of an entry without a log here, while another entry has one", async () => {
    useLauncherStore.setState({ entries, logSessions: { 2: otherLog() }, activeLogEntryID: 2 });
    render(<LogPanel />);
    act(() => useLauncherStore.getState().showPastRun(pastOfBackup));
    checkPast();

    // Choosing another entry shows its live log, named so.
    const user = userEvent.setup();
    await chooseOption(user, picker(), "部署");
    expect(selectValue(picker())).toBe("2");
    expect(screen.queryByLabelText("历史记录")).not.toBeInTheDocument();
    expect(screen.getByLabelText("日志内容")).toHaveTextContent("deploy output");
    expect(header()).toHaveTextContent("执行成功");
  });

  it("after a run from the command line starts while a past run is shown", () => {
    useLauncherStore.setState({ entries });
    render(<LogPanel />);
    act(() => useLauncherStore.getState().showPastRun(pastOfBackup));
    checkPast();
    startedElsewhere();
    expect(useLauncherStore.getState().logSessions[3]).toMatchObject({ status: "running" });
    checkPast();
  });

  it("names an entry as it is called now, in the picker, the text and the history", async () => {
    useLauncherStore.setState({ entries, logSessions: { 2: otherLog() }, activeLogEntryID: 2 });
    render(<LogPanel />);
    expect(picker()).toHaveTextContent(/^部署$/);
    act(() =>
      useLauncherStore.setState({ entries: entries.map((e) => (e.id === 2 ? { ...e, name: "上线" } : e)) }),
    );
    expect(picker()).toHaveTextContent(/^上线$/);
    expect(screen.getByLabelText("日志内容")).toHaveTextContent(/^上线/);
    // An entry that is gone keeps the name its run had.
    act(() => useLauncherStore.setState({ entries: [] }));
    expect(picker()).toHaveTextContent(/^部署$/);
  });
});

describe("a run's state while it goes and as it ends", () => {
  it("shows a stop on its way below the output, and nothing of it once stopped", async () => {
    useLauncherStore.setState({ logSessions: { 1: liveLog({ status: "running", output: "working\n" }) }, activeLogEntryID: 1 });
    render(<LogPanel />);
    const event = (fields: Partial<ReturnType<typeof blankRecord<"ExecutionEvent">>>) =>
      act(() => useLauncherStore.getState().handleExecutionEvent({ ...blankRecord("ExecutionEvent"), entryId: 1, ...fields }));
    event({ kind: "output", stream: "system", text: "正在终止进程…\n", status: "running" });
    const body = screen.getByLabelText("日志内容");
    await waitFor(() => expect(body).toHaveTextContent(/working\s*正在终止进程…$/));
    expect(within(header()).getByRole("button", { name: "正在终止" })).toBeDisabled();
    event({ kind: "finished", stream: "system", status: "stopped", exitCode: -1, timestamp: "2025-03-02T10:00:05Z" });
    await waitFor(() => expect(header()).toHaveTextContent("已终止"));
    // The body takes the log at the next frame.
    await waitFor(() => expect(body).not.toHaveTextContent("正在终止进程…"));
    expect(body).toHaveTextContent("working");
  });

  it("a terminal run reads 已在终端中打开, without an exit code", () => {
    useLauncherStore.setState({
      logSessions: { 1: liveLog({ status: "opened", terminal: true, output: "已在系统终端中启动，后续输出请在终端窗口中查看。\n" }) },
      activeLogEntryID: 1,
    });
    render(<LogPanel />);
    expect(header()).toHaveTextContent("已在终端中打开");
    expect(header()).not.toHaveTextContent("执行成功");
    expect(header()).not.toHaveTextContent("退出码");
  });
});
