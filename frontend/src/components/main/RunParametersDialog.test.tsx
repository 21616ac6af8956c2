// Running an entry that takes input: the run dialog from a card press, Enter
// on a card and the Ctrl+K palette alike, its fields and keys, and running a
// past run again from the history view.
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { AppState, Entry, RunRecord } from "../../bridge/types";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import { deferred, fakeBridge } from "../../test/fakeBridge";
import { entry, group } from "../../test/records";
import { chooseOption, selectValue } from "../../test/select";
import { MainWindow } from "./MainWindow";

const deploy: Entry = entry(1, 1, {
  name: "部署",
  clickCount: 9,
  parameters: [
    { name: "target", label: "目标", kind: "choice", defaultValue: "dev", choices: ["dev", "prod"], required: true },
    { name: "note", label: "备注", kind: "text", defaultValue: "无", choices: [], required: false },
    { name: "token", label: "令牌", kind: "secret", defaultValue: "", choices: [], required: true },
    { name: "file", label: "清单", kind: "file", defaultValue: "", choices: [], required: false },
    { name: "dir", label: "目录", kind: "directory", defaultValue: "/srv", choices: [], required: false },
  ],
});
const build: Entry = entry(2, 1, {
  name: "构建",
  clickCount: 5,
  parameters: [
    { name: "mode", label: "模式", kind: "text", defaultValue: "debug", choices: [], required: false },
    { name: "jobs", label: "并行数", kind: "text", defaultValue: "", choices: [], required: true },
  ],
});
const plain: Entry = entry(3, 1, { name: "清理", clickCount: 1 });

const catalogue: AppState = { groups: [group(1, "开发")], entries: [deploy, build, plain], settings: [] };

const record = (entryId: number, parameters: Record<string, string>): RunRecord => ({
  id: 40 + entryId,
  entryId,
  entryName: catalogue.entries!.find((item) => item.id === entryId)!.name,
  status: "success",
  exitCode: 0,
  error: "",
  output: "done\n",
  startedAt: "2025-03-01T02:00:00Z",
  endedAt: "2025-03-01T02:00:01Z",
  durationMs: 1000,
  parameters,
  origin: "window",
});

async function renderLoaded(history: Record<number, RunRecord[]> = {}) {
  fakeBridge.reply("GetState", () => catalogue);
  fakeBridge.reply("ExecuteEntry", () => new Promise(() => undefined));
  fakeBridge.reply("GetRunHistory", (id: number) => history[id] ?? []);
  render(<MainWindow />);
  await screen.findByText("3 个入口");
}

const card = (name: string) => screen.getByRole("article", { name });
const dialog = (name: string) => screen.findByRole("dialog", { name: `运行“${name}”` });
// A required field's label ends in a mark that is not part of its name.
const labelled = (label: string) => screen.getByLabelText(new RegExp(`^${label}\\*?$`));
const value = (label: string) => (labelled(label) as HTMLInputElement).value;

const paths: Record<string, (user: UserEvent, name: string) => Promise<void>> = {
  "a card press": (user, name) => user.click(card(name)),
  "Enter on a focused card": async (user, name) => {
    card(name).focus();
    await user.keyboard("{Enter}");
  },
  "the Ctrl+K palette": async (user, name) => {
    await user.keyboard("{Control>}k{/Control}");
    await user.type(await screen.findByRole("combobox", { name: "查找入口" }), name);
    await user.keyboard("{Enter}");
  },
};

beforeEach(() => {
  useLauncherStore.setState({ ...initialLauncherState });
});

describe("the run dialog", () => {
  it.each(Object.keys(paths))("opens for %s, filled from the last run, and Enter runs", async (path) => {
    const user = userEvent.setup();
    await renderLoaded({ 2: [record(2, { mode: "release", jobs: "4", gone: "x" })] });
    await paths[path]!(user, "构建");
    const opened = await dialog("构建");
    expect(fakeBridge.callsOf("GetRunHistory")).toEqual([[2, 1]]);
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([]);
    expect(within(opened).getByRole("textbox", { name: "模式" })).toHaveFocus();
    expect([value("模式"), value("并行数")]).toEqual(["release", "4"]);
    await user.keyboard("{Enter}");
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[2, { mode: "release", jobs: "4" }]]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(useLauncherStore.getState().activeLogEntryID).toBe(2);
  });

  it.each(Object.keys(paths))("is not shown for an entry without parameters (%s): it runs at once", async (path) => {
    const user = userEvent.setup();
    await renderLoaded();
    await paths[path]!(user, "清理");
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[3]]);
    expect(fakeBridge.callsOf("GetRunHistory")).toEqual([]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("has one field per parameter, defaults without a last run, a secret never filled", async () => {
    const user = userEvent.setup();
    await renderLoaded({ 1: [record(1, { target: "prod", note: "a \"b\" $c", token: "••••••", file: "/x y" })] });
    await user.click(card("部署"));
    const opened = await dialog("部署");
    expect(within(opened).getByRole("combobox", { name: "目标" })).toHaveFocus();
    expect(selectValue(within(opened).getByRole("combobox", { name: "目标" }))).toBe("prod");
    expect(value("备注")).toBe('a "b" $c');
    expect(labelled("令牌")).toHaveAttribute("type", "password");
    expect(value("令牌")).toBe("");
    expect([value("清单"), value("目录")]).toEqual(["/x y", "/srv"]);
    await user.keyboard("{Escape}");

    // Without a last run: the defaults.
    fakeBridge.reply("GetRunHistory", () => []);
    await user.click(card("部署"));
    await dialog("部署");
    expect(selectValue(screen.getByRole("combobox", { name: "目标" }))).toBe("dev");
    expect([value("备注"), value("令牌"), value("清单"), value("目录")]).toEqual(["无", "", "", "/srv"]);
  });

  it("refuses a required field left empty beside it, then runs with what was typed and chosen", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    await user.click(card("部署"));
    const opened = await dialog("部署");
    await user.click(within(opened).getByRole("button", { name: "运行" }));
    expect(within(opened).getByRole("alert")).toHaveTextContent(/^缺少必填参数：令牌$/);
    expect(labelled("令牌")).toHaveFocus();
    expect(labelled("令牌")).toHaveAccessibleDescription("缺少必填参数：令牌");
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([]);

    await user.keyboard("pa ss");
    expect(within(opened).queryByRole("alert")).not.toBeInTheDocument();
    await chooseOption(user, within(opened).getByRole("combobox", { name: "目标" }), "prod");
    // Escape closes the open list, not the dialog.
    await user.click(within(opened).getByRole("combobox", { name: "目标" }));
    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog", { name: "运行“部署”" })).toBeInTheDocument();
    await user.clear(labelled("备注"));
    await user.type(labelled("备注"), "{Enter}");
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([
      [1, { target: "prod", note: "", token: "pa ss", file: "", dir: "/srv" }],
    ]);
  });

  it("Enter on the closed choice field runs, as in the other fields; Space opens its list", async () => {
    const user = userEvent.setup();
    await renderLoaded({ 1: [record(1, { target: "prod", note: "n", token: "", file: "", dir: "/srv" })] });
    await user.click(card("部署"));
    const opened = await dialog("部署");
    const target = within(opened).getByRole("combobox", { name: "目标" });
    await user.type(labelled("令牌"), "secret");
    target.focus();
    await user.keyboard(" ");
    expect(await screen.findByRole("listbox")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    await waitFor(() => expect(target).toHaveFocus());
    await user.keyboard("{Enter}");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[1, { target: "prod", note: "n", token: "secret", file: "", dir: "/srv" }]]);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("Escape and 取消 close without running; focus goes back to the card", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    card("构建").focus();
    await user.keyboard("{Enter}");
    await dialog("构建");
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    await waitFor(() => expect(card("构建")).toHaveFocus());
    await user.keyboard("{Enter}");
    await user.click(within(await dialog("构建")).getByRole("button", { name: "取消" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([]);
    expect(useLauncherStore.getState().runPrompt).toBeNull();
  });

  it.each([
    // The dialog opens at the field's path when it holds one.
    { button: "选择：清单", method: "SelectScript", sent: [], answer: "/home/me/list.txt", label: "清单", filled: "/home/me/list.txt" },
    { button: "选择：目录", method: "SelectDirectory", sent: ["/srv"], answer: "/home/me", label: "目录", filled: "/home/me" },
    { button: "选择：目录", method: "SelectDirectory", sent: ["/srv"], answer: "", label: "目录", filled: "/srv" },
  ] as const)("$button asks $method beside its field (answer $answer)", async ({ button, method, sent, answer, label, filled }) => {
    const reply = deferred<string>();
    fakeBridge.reply(method, () => reply.promise);
    const user = userEvent.setup();
    await renderLoaded();
    await user.click(card("部署"));
    await user.click(within(await dialog("部署")).getByRole("button", { name: button }));
    await act(async () => reply.resolve(answer));
    expect(fakeBridge.callsOf(method)).toEqual([sent]);
    expect(value(label)).toBe(filled);
  });

  it("a running entry is not asked for again: its log is shown", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    await user.click(card("构建"));
    await user.type(labelled("并行数"), "2{Enter}");
    expect(fakeBridge.callsOf("ExecuteEntry")).toHaveLength(1);
    await user.keyboard("{Control>}k{/Control}");
    await user.type(await screen.findByRole("combobox", { name: "查找入口" }), "构建{Enter}");
    expect(fakeBridge.callsOf("GetRunHistory")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(fakeBridge.callsOf("ExecuteEntry")).toHaveLength(1);
  });
});

describe("running a past run again", () => {
  const showPast = (past: RunRecord) => act(() => useLauncherStore.getState().showPastRun(past));

  it.each([
    {
      case: "an entry without secrets runs at once with the run's values",
      past: record(2, { mode: "release", jobs: "8" }),
      shown: [["mode", "release"], ["jobs", "8"]],
      sent: [[2, { mode: "release", jobs: "8" }]],
    },
    {
      case: "an entry without parameters runs at once",
      past: record(3, {}),
      shown: [],
      sent: [[3]],
    },
  ])("$case", async ({ past, shown, sent }) => {
    const user = userEvent.setup();
    await renderLoaded();
    showPast(past);
    const values = screen.queryByLabelText("运行参数", { selector: "dl" });
    expect(values ? within(values).getAllByRole("term").map((term) => [term.textContent, term.nextSibling?.textContent]) : []).toEqual(shown);
    await user.click(screen.getByRole("button", { name: "再次运行" }));
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual(sent);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(fakeBridge.callsOf("GetRunHistory")).toEqual([]);
  });

  it("an entry with a secret asks again, the others filled from the run, the secret empty", async () => {
    const user = userEvent.setup();
    await renderLoaded();
    showPast(record(1, { target: "prod", note: "n", token: "••••••", file: "/f", dir: "/d" }));
    expect(within(screen.getByLabelText("运行参数", { selector: "dl" })).getByText("••••••")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "再次运行" }));
    const opened = await dialog("部署");
    expect(fakeBridge.callsOf("GetRunHistory")).toEqual([]);
    expect(selectValue(within(opened).getByRole("combobox", { name: "目标" }))).toBe("prod");
    expect([value("备注"), value("令牌"), value("清单"), value("目录")]).toEqual(["n", "", "/f", "/d"]);
    await user.type(labelled("令牌"), "t{Enter}");
    expect(fakeBridge.callsOf("ExecuteEntry")).toEqual([[1, { target: "prod", note: "n", token: "t", file: "/f", dir: "/d" }]]);
  });
});
