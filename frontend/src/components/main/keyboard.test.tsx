// The keyboard path through the main window: cards, the quick-run palette,
// where focus goes when controls and dialogs go away, and what assistive
// technology is told (live regions, tabs, radio items, tab stops).
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { AppState } from "../../bridge/types";
import { entry, group } from "../../test/records";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import { fakeBridge, shellDispatch } from "../../test/fakeBridge";
import { IconPickerDialog } from "../icons/IconPickerDialog";
import { startTime } from "../log/LogBody";
import { MainWindow } from "./MainWindow";
import { moreMatchesText, PALETTE_LIMIT, quickRunMatches } from "./QuickRunPalette";

const catalogue: AppState = {
  groups: [group(1, "开发"), group(2, "运维")],
  entries: [
    entry(1, 1, { name: "启动后端", scriptPath: "/srv/api.sh", clickCount: 1 }),
    entry(2, 2, { name: "部署", scriptPath: "deploy", arguments: "--prod", clickCount: 5 }),
    entry(3, 1, { name: "构建前端", scriptPath: "npm", arguments: "run build", clickCount: 2 }),
  ],
  settings: [],
};

async function renderLoaded() {
  fakeBridge.reply("GetState", () => catalogue);
  // Runs answer only when the test says so; until then they are running.
  fakeBridge.reply("ExecuteEntry", () => new Promise(() => undefined));
  render(<MainWindow />);
  await screen.findByText("3 个入口");
}

const card = (name: string) => screen.getByRole("article", { name });
const search = () => screen.getByRole("textbox", { name: "搜索名称、路径或参数" });

beforeEach(() => {
  useLauncherStore.setState({ ...initialLauncherState });
});

describe("entry cards by keyboard", () => {
  it("Tab reaches a card; Enter and Space run it; arrows move between cards", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    // Cards in display order: 开发 (启动后端, 构建前端), then 运维 (部署).
    card("启动后端").focus();
    await user.keyboard("{Enter}");
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[1]]);
    expect(useLauncherStore.getState()).toMatchObject({ activeLogEntryID: 1, logPanelCollapsed: false });

    await user.keyboard("{ArrowRight}");
    expect(card("构建前端")).toHaveFocus();
    await user.keyboard(" ");
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[1], [3]]);
    await user.keyboard("{ArrowRight}");
    expect(card("部署")).toHaveFocus();
    await user.keyboard("{ArrowLeft}{ArrowLeft}");
    expect(card("启动后端")).toHaveFocus();
    // A running card ignores Enter, as it ignores a click.
    await user.keyboard("{Enter}");
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[1], [3]]);

    // Tab goes from the card to its own handle and menu button, then to the next card.
    await user.tab();
    expect(within(card("启动后端")).getByRole("button", { name: "拖动排序" })).toHaveFocus();
    await user.tab();
    expect(within(card("启动后端")).getByRole("button", { name: "入口操作" })).toHaveFocus();
    await user.tab();
    expect(card("构建前端")).toHaveFocus();
  });

  it.each([["{Shift>}{F10}{/Shift}"], ["{ContextMenu}"]])("%s opens the focused card's menu", async (keys) => {
    const user = userEvent.setup();
    await renderLoaded();
    card("部署").focus();
    await user.keyboard(keys);
    const menu = await screen.findByRole("menu");
    expect(within(menu).getByRole("menuitem", { name: "编辑入口" })).toBeInTheDocument();
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([]);
  });
});

describe("focus never falls to the body", () => {
  it("a dialog opened from a card's menu gives focus back to that menu button", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    const menuButton = within(card("部署")).getByRole("button", { name: "入口操作" });
    await user.click(menuButton);
    await user.click(await screen.findByRole("menuitem", { name: "编辑入口" }));
    await screen.findByRole("dialog", { name: "编辑入口" });
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await waitFor(() => expect(menuButton).toHaveFocus());

    await user.click(menuButton);
    await user.click(await screen.findByRole("menuitem", { name: "删除入口" }));
    const confirm = await screen.findByRole("dialog", { name: "删除入口“部署”？" });
    await user.click(within(confirm).getByRole("button", { name: "取消" }));
    await waitFor(() => expect(menuButton).toHaveFocus());
  });

  it.each<[string, string | null, string, "CreateGroup" | "UpdateEntry" | "CreateEntry", () => unknown, () => HTMLElement]>([
    ["a new group goes to its sidebar row", "新增分组", "新分组", "CreateGroup", () => group(9, "新分组"), () =>
      within(screen.getByRole("navigation", { name: "分组导航" })).getByRole("button", { name: "新分组" })],
    ["an edited entry goes to its card", null, "部署二", "UpdateEntry", () => entry(2, 2, { name: "部署二" }), () =>
      card("部署二")],
    ["a new entry goes to its card", "新增入口", "新入口", "CreateEntry", () => entry(9, 1, { name: "新入口" }), () =>
      card("新入口")],
  ])("after a save, focus of %s", async (_, opener, name, method, saved, target) => {
    const user = userEvent.setup();
    await renderLoaded();
    fakeBridge.reply(method, saved);
    if (opener) {
      await user.click(screen.getAllByRole("button", { name: opener })[0]!);
    } else {
      await user.click(within(card("部署")).getByRole("button", { name: "入口操作" }));
      await user.click(await screen.findByRole("menuitem", { name: "编辑入口" }));
    }
    const dialog = await screen.findByRole("dialog");
    const field = within(dialog).getAllByRole("textbox")[0]!;
    await user.clear(field);
    await user.type(field, name);
    if (method === "CreateEntry") await user.type(within(dialog).getByLabelText("脚本路径或命令"), "/bin/true");
    await user.keyboard("{Enter}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await waitFor(() => expect(target()).toHaveFocus());
  });

  it.each([
    ["a new entry", "新增入口", "CreateEntry", () => entry(9, 1, { name: "新入口" })],
    ["an edited entry", null, "UpdateEntry", () => entry(2, 2, { name: "部署二" })],
  ] as const)("after saving %s, a card focused as the dialog goes keeps the focus", async (_, opener, method, saved) => {
    const user = userEvent.setup();
    await renderLoaded();
    fakeBridge.reply(method, saved);
    const other = card("构建前端");
    if (opener) {
      await user.click(screen.getAllByRole("button", { name: opener })[0]!);
    } else {
      await user.click(within(card("部署")).getByRole("button", { name: "入口操作" }));
      await user.click(await screen.findByRole("menuitem", { name: "编辑入口" }));
    }
    const dialog = await screen.findByRole("dialog");
    const field = within(dialog).getAllByRole("textbox")[0]!;
    await user.clear(field);
    await user.type(field, "新名字");
    if (method === "CreateEntry") await user.type(within(dialog).getByLabelText("脚本路径或命令"), "/bin/true");
    // The user focuses another card the moment the dialog has gone.
    const watch = new MutationObserver(() => {
      if (!dialog.isConnected) {
        watch.disconnect();
        other.focus();
      }
    });
    watch.observe(document.body, { childList: true, subtree: true });
    await user.keyboard("{Enter}");
    await waitFor(() => expect(dialog).not.toBeInTheDocument());
    expect(other).toHaveFocus();
    // Radix hands the focus back a task after the close: that has passed now, and changed nothing.
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(other).toHaveFocus();
  });

  it("clearing the search, by its button or the empty state's, leaves focus in the search field", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    await user.type(search(), "nothing-matches");
    await user.click(screen.getByRole("button", { name: "清空搜索" }));
    expect(search()).toHaveValue("");
    expect(search()).toHaveFocus();

    await user.type(search(), "nothing-matches");
    await user.click(await screen.findByRole("button", { name: "清除搜索" }));
    expect(search()).toHaveValue("");
    expect(search()).toHaveFocus();
  });
});

describe("quick-run palette", () => {
  it("matches name, path and arguments like the search, most used first", () => {
    const names = (text: string) => quickRunMatches(catalogue.entries ?? [], text).map((found) => found.name);
    expect(names("")).toEqual(["部署", "构建前端", "启动后端"]);
    expect(names("  RUN b ")).toEqual(["构建前端"]);
    expect(names("deploy --p")).toEqual(["部署"]);
    expect(names("/srv")).toEqual(["启动后端"]);
    expect(names("zzz")).toEqual([]);
  });

  it("Ctrl+K opens it; typing filters, arrows choose, Enter runs and opens the run's log", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    await user.keyboard("{Control>}k{/Control}");
    const palette = await screen.findByRole("dialog", { name: "快速运行" });
    const query = within(palette).getByRole("combobox", { name: "查找入口" });
    expect(query).toHaveFocus();
    const options = () => within(palette).queryAllByRole("option").map((option) => option.getAttribute("aria-label"));
    const chosen = () => within(palette).getByRole("option", { selected: true });
    expect(options()).toEqual(["部署", "构建前端", "启动后端"]);
    expect(chosen()).toHaveAccessibleName("部署");
    expect(query).toHaveAttribute("aria-activedescendant", chosen().id);

    await user.type(query, "RUN");
    expect(options()).toEqual(["构建前端"]);
    await user.type(query, "x");
    expect(options()).toEqual([]);
    expect(within(palette).getByText("没有匹配的入口")).toBeInTheDocument();
    await user.clear(query);
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(chosen()).toHaveTextContent("启动后端");
    expect(query).toHaveAttribute("aria-activedescendant", chosen().id);
    await user.keyboard("{ArrowDown}");
    expect(chosen()).toHaveTextContent("部署");
    await user.keyboard("{ArrowUp}{Enter}");

    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[1]]);
    expect(useLauncherStore.getState()).toMatchObject({ activeLogEntryID: 1, logPanelCollapsed: false });
    expect(useLauncherStore.getState().runStates[1]).toMatchObject({ status: "running" });
  });

  it("draws at most PALETTE_LIMIT options, most used first, and tells how many more match", async () => {
    const many: AppState = {
      groups: [group(1, "开发")],
      entries: Array.from({ length: PALETTE_LIMIT + 12 }, (_, index) =>
        entry(index + 1, 1, { name: `任务 ${index + 1}`, scriptPath: `run-${index + 1}.sh`, clickCount: index }),
      ),
      settings: [],
    };
    fakeBridge.reply("GetState", () => many);
    const user = userEvent.setup();
    render(<MainWindow />);
    await screen.findByText(`${PALETTE_LIMIT + 12} 个入口`);
    await user.keyboard("{Control>}k{/Control}");
    const palette = await screen.findByRole("dialog", { name: "快速运行" });
    const options = () => within(palette).queryAllByRole("option").map((option) => option.getAttribute("aria-label"));
    // The first options come with the first frame, the rest up to the limit just after it.
    await waitFor(() => expect(options()).toHaveLength(PALETTE_LIMIT));
    expect(options()[0]).toBe(`任务 ${PALETTE_LIMIT + 12}`);
    expect(within(palette).getByText(moreMatchesText(12))).toBeInTheDocument();
    // End goes to the last option drawn.
    await user.keyboard("{Control>}{End}{/Control}");
    expect(within(palette).getByRole("option", { selected: true })).toHaveAccessibleName("任务 13");
    // A query that leaves fewer matches draws them all, without the count.
    await user.type(within(palette).getByRole("combobox", { name: "查找入口" }), "run-1");
    expect(options()).toEqual(["任务 19", "任务 18", "任务 17", "任务 16", "任务 15", "任务 14", "任务 13", "任务 12", "任务 11", "任务 10", "任务 1"]);
    expect(within(palette).queryByText(/个匹配的入口/)).not.toBeInTheDocument();
  });

  it("Escape closes it without running anything; it does not open over another dialog", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    await user.keyboard("{Control>}k{/Control}");
    await screen.findByRole("dialog", { name: "快速运行" });
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([]);

    await user.click(screen.getByRole("button", { name: "新增入口" }));
    await screen.findByRole("dialog", { name: "新增入口" });
    await user.keyboard("{Control>}k{/Control}");
    expect(screen.queryByRole("dialog", { name: "快速运行" })).not.toBeInTheDocument();
  });
});

describe("the shell's request for the palette (talvane --palette)", () => {
  it("opens the palette with the focus in its field, but not over another dialog", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    act(() => shellDispatch([{ name: "app:open-palette", data: null }]));
    const palette = await screen.findByRole("dialog", { name: "快速运行" });
    expect(within(palette).getByRole("combobox", { name: "查找入口" })).toHaveFocus();
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());

    await user.click(screen.getByRole("button", { name: "新增入口" }));
    await screen.findByRole("dialog", { name: "新增入口" });
    act(() => shellDispatch([{ name: "app:open-palette", data: null }]));
    expect(screen.queryByRole("dialog", { name: "快速运行" })).not.toBeInTheDocument();
  });
});

describe("what assistive technology is told", () => {
  it("the toast's live regions are there before a notice, which then appears inside the matching one", async () => {
    await renderLoaded();
    const status = document.querySelector("[data-notice-region=status]");
    const alert = document.querySelector("[data-notice-region=alert]");
    expect(status).toHaveAttribute("aria-live", "polite");
    expect(alert).toHaveAttribute("aria-live", "assertive");
    expect(status).toBeEmptyDOMElement();
    expect(alert).toBeEmptyDOMElement();

    act(() => useLauncherStore.setState({ notice: { id: 1, tone: "success", message: "入口已保存" } }));
    expect(document.querySelector("[data-notice-region=status]")).toBe(status);
    expect(status).toHaveTextContent("入口已保存");
    act(() => useLauncherStore.setState({ notice: { id: 2, tone: "error", message: "入口不存在" } }));
    expect(document.querySelector("[data-notice-region=alert]")).toBe(alert);
    expect(alert).toHaveTextContent("入口不存在");
    expect(status).toBeEmptyDOMElement();
  });

  it("a sidebar row is one tab stop plus its drag handle, which is not inside the row's button", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    const row = screen.getByRole("button", { name: "开发" });
    const handle = screen.getByRole("button", { name: "拖动排序：开发" });
    expect(row).not.toContainElement(handle);
    expect(row.closest("li")).toContainElement(handle);
    handle.focus();
    await user.tab();
    expect(row).toHaveFocus();
    await user.tab();
    expect(screen.getByRole("button", { name: "拖动排序：运维" })).toHaveFocus();
    // The row's menu opens from the keyboard.
    await user.tab({ shift: true });
    expect(row).toHaveFocus();
    await user.keyboard("{Shift>}{F10}{/Shift}");
    expect(within(await screen.findByRole("menu")).getByRole("menuitem", { name: "编辑分组" })).toBeInTheDocument();
  });

  it("the icon picker's tabs follow the tabs pattern", async () => {
    const user = userEvent.setup();
    render(<IconPickerDialog open onOpenChange={() => undefined} value="Folder" onSelect={() => undefined} />);
    const lucide = screen.getByRole("tab", { name: "Lucide" });
    const emoji = screen.getByRole("tab", { name: "Emoji" });
    expect(screen.getByRole("tabpanel")).toHaveAttribute("id", lucide.getAttribute("aria-controls"));
    expect(screen.getByRole("tabpanel")).toHaveAccessibleName("Lucide");
    expect([lucide.tabIndex, emoji.tabIndex]).toEqual([0, -1]);
    // Opening focuses the search field; from the tab, arrows keep focus on the tabs.
    await waitFor(() => expect(screen.getByRole("textbox", { name: "搜索图标" })).toHaveFocus());
    await user.click(lucide);
    await user.keyboard("{ArrowRight}");
    expect(emoji).toHaveFocus();
    expect(emoji).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("tabpanel")).toHaveAttribute("id", emoji.getAttribute("aria-controls"));
    expect([lucide.tabIndex, emoji.tabIndex]).toEqual([-1, 0]);
    await user.keyboard("{ArrowRight}");
    expect(lucide).toHaveFocus();
    await user.keyboard("{End}");
    expect(emoji).toHaveAttribute("aria-selected", "true");
    await user.keyboard("{Home}");
    expect(lucide).toHaveAttribute("aria-selected", "true");
  });

  it.each([
    [[11, 21, 30], "11:21:30"],
    [[23, 5, 9], "23:05:09"],
    [[0, 0, 0], "00:00:00"],
  ] as const)("a run started at local %j reads %j: the page's zh-CN, 24-hour", ([hours, minutes, seconds], shown) => {
    const startedAt = new Date(2025, 2, 1, hours, minutes, seconds).toISOString();
    expect(startTime(startedAt)).toBe(shown);
  });

  it.each(["", "not a time"])("an unreadable start %j shows no time", (startedAt) => {
    expect(startTime(startedAt)).toBe("");
  });
});
