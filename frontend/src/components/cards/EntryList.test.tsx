// The list view: EntryGrid with view "list", one row per entry.
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Entry, Group, LastRun } from "../../bridge/types";
import { shortWhen } from "../../lib/when";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import type { RunState } from "../../store/runs";
import { deferred, fakeBridge } from "../../test/fakeBridge";
import { entry, group, result } from "../../test/records";
import { EntryGrid } from "./EntryGrid";

const callbacks = { onEdit: vi.fn(), onDelete: vi.fn() };

function StoreList() {
  const entries = useLauncherStore((state) => state.entries);
  const groups = useLauncherStore((state) => state.groups);
  return <EntryGrid entries={entries} groups={groups} view="list" onEdit={callbacks.onEdit} onDelete={callbacks.onDelete} />;
}

function seed(groups: Group[], entries: Entry[], runStates: Record<number, RunState> = {}) {
  useLauncherStore.setState({ ...initialLauncherState, loading: false, groups, entries, runStates });
}

const row = (name: string) => screen.getByRole("listitem", { name });
const running: RunState = { entryId: 2, status: "running", message: "运行中" };

beforeEach(() => {
  callbacks.onEdit.mockReset();
  callbacks.onDelete.mockReset();
});

describe("a row of the list", () => {
  it("shows icon, name, command line, the latest run's state, run or stop and the menu", () => {
    const path = "/home/someone/projects/site/scripts/deploy-production.sh";
    seed(
      [group(1)],
      [
        entry(1, 1, { name: "部署", icon: "emoji:🚀", scriptPath: path, arguments: "--to docs" }),
        entry(2, 1, { name: "监听" }),
        entry(3, 1, { name: "构建" }),
        entry(4, 1, { name: "检查" }),
      ],
      { 2: running, 3: result(3), 4: result(4, { status: "failed" }) },
    );
    render(<StoreList />);
    expect(screen.getByRole("list")).toBeInTheDocument();
    expect(screen.getAllByRole("listitem").map((item) => item.getAttribute("aria-label"))).toEqual([
      "部署",
      "监听",
      "构建",
      "检查",
    ]);
    expect(screen.queryByRole("article")).not.toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "拖动排序" })).not.toBeInTheDocument();

    const first = row("部署");
    expect(first.querySelector("[data-icon-form='emoji']")).toHaveTextContent("🚀");
    expect(within(first).getByText("部署")).toBeInTheDocument();
    // 1024 px of jsdom's window leave a list of 716 px: 35 columns for the line.
    const line = first.querySelector("[data-command-line]")!;
    expect(line).toHaveTextContent(/^\/hom…deploy-production\.sh --to docs$/);
    expect(line).toHaveAttribute("title", `${path} --to docs`);
    expect(within(first).getByTitle("未运行")).toHaveTextContent("—");
    expect(within(first).getByRole("button", { name: "运行" })).toBeInTheDocument();
    expect(within(first).getByRole("button", { name: "入口操作" })).toBeInTheDocument();

    expect(within(row("监听")).getByText("运行中")).toBeInTheDocument();
    expect(within(row("监听")).getByRole("button", { name: "终止" })).toBeInTheDocument();
    expect(within(row("构建")).getByText("成功")).toBeInTheDocument();
    expect(within(row("检查")).getByText("失败")).toBeInTheDocument();
    expect(row("检查").classList.contains("border-red-200")).toBe(true);
    expect(row("构建").classList.contains("border-red-200")).toBe(false);
  });

  it("shows an entry's last run from the history, as its card does, until it runs here", () => {
    seed([group(1)], [entry(1, 1, { name: "部署" }), entry(2, 1, { name: "构建" }), entry(3, 1, { name: "检查" })], {
      2: result(2),
    });
    const last = (entryId: number, status: string): LastRun => ({
      entryId,
      status,
      startedAt: "2025-03-01T10:40:03Z",
      endedAt: "2025-03-01T10:42:00Z",
      durationMs: 117_000,
      exitCode: 1,
    });
    useLauncherStore.setState({ lastRuns: { 1: last(1, "failed"), 2: last(2, "failed") } });
    render(<StoreList />);
    const badge = (name: string) => row(name).querySelector(".status-badge");
    expect(badge("部署")).toHaveAttribute("data-status", "failed");
    expect(badge("部署")).toHaveTextContent(`失败· ${shortWhen("2025-03-01T10:42:00Z")}`);
    expect(badge("部署")).toHaveAttribute("title", expect.stringContaining("用时 1 分 57 秒 · 退出码 1"));
    expect(within(row("部署")).queryByTitle("未运行")).not.toBeInTheDocument();
    expect(badge("构建")).toHaveAttribute("data-status", "success"); // its run here is newer
    expect(badge("检查")).toBeNull();
    expect(within(row("检查")).getByTitle("未运行")).toHaveTextContent("—");
  });

  it("a press on the row or its run button runs it, its stop button stops it; the menu runs nothing", async () => {
    const answer = deferred<ReturnType<typeof result>>();
    fakeBridge.reply("ExecuteEntry", () => answer.promise).reply("StopEntry", () => null);
    seed([group(1)], [entry(1, 1, { name: "部署" }), entry(2, 1, { name: "构建" })]);
    const user = userEvent.setup();
    render(<StoreList />);

    await user.click(within(row("部署")).getByText("部署"));
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[1]]);
    await user.click(within(row("构建")).getByRole("button", { name: "运行" }));
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[1], [2]]);
    await user.click(within(row("部署")).getByRole("button", { name: "终止" }));
    expect(fakeBridge.callsOf("StopEntry")).toEqual([[1]]);
    // Pressing a running row does not start it twice.
    await user.click(row("部署"));
    expect(fakeBridge.callsOf("ExecuteEntry")).toHaveLength(2);

    await user.click(within(row("构建")).getByRole("button", { name: "入口操作" }));
    await user.click(screen.getByRole("menuitem", { name: "编辑入口" }));
    expect(callbacks.onEdit).toHaveBeenCalledWith(expect.objectContaining({ id: 2 }));
    await act(async () => answer.resolve(result(1, { status: "stopped" })));
    expect(within(row("部署")).getByText("已终止")).toBeInTheDocument();
    expect(fakeBridge.callsOf("ExecuteEntry")).toHaveLength(2);
  });
});

describe("the list by keyboard", () => {
  // jsdom lays nothing out: each row is given the place it has in the window, 54 px below the one before.
  let rects: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    rects = vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      const rows = [...document.querySelectorAll("[data-entry-row]")];
      const index = rows.indexOf(this);
      const top = index < 0 ? 0 : index * 54;
      return { x: 0, y: top, left: 0, top, right: 800, bottom: top + 48, width: 800, height: 48, toJSON: () => ({}) };
    });
  });
  afterEach(() => rects.mockRestore());

  it("↑ and ↓ go between rows, Enter runs the focused one, Shift+F10 opens its menu", async () => {
    fakeBridge.reply("ExecuteEntry", () => new Promise(() => undefined));
    seed([group(1)], [entry(1, 1, { name: "一" }), entry(2, 1, { name: "二" }), entry(3, 1, { name: "三" })]);
    const user = userEvent.setup();
    render(<StoreList />);
    row("一").focus();
    await user.keyboard("{ArrowDown}");
    expect(row("二")).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(row("三")).toHaveFocus();
    await user.keyboard("{ArrowDown}");
    expect(row("三")).toHaveFocus();
    await user.keyboard("{ArrowUp}{Enter}");
    expect(row("二")).toHaveFocus();
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[2]]);
    await user.keyboard("{Shift>}{F10}{/Shift}");
    expect(await screen.findByRole("menuitem", { name: "复制入口" })).toBeInTheDocument();
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[2]]);
  });
});
