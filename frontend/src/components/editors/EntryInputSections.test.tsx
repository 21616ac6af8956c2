// The entry editor's "运行参数" and "环境变量" sections: rows added, removed
// and reordered by mouse and keyboard, checked with the service's texts, and
// a secret's value never read back.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Entry, EntryInput } from "../../bridge/types";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import { fakeBridge } from "../../test/fakeBridge";
import { entry, group } from "../../test/records";
import { chooseOption, selectValue } from "../../test/select";
import { EntryEditorDialog } from "./EntryEditorDialog";

const deploy: Entry = entry(7, 1, {
  name: "部署",
  arguments: "--to {target}",
  parameters: [
    { name: "target", label: "目标", kind: "choice", defaultValue: "dev", choices: ["dev", "prod"], required: true },
    { name: "note", label: "备注", kind: "text", defaultValue: "", choices: [], required: false },
  ],
  environment: [
    { name: "REGION", value: "eu", secret: false, valueSet: true },
    { name: "TOKEN", value: "", secret: true, valueSet: true },
  ],
});

beforeEach(() => {
  useLauncherStore.setState({ ...initialLauncherState, loading: false, groups: [group(1, "开发")], entries: [deploy] });
});

const renderEditor = (record: Entry | null = deploy) =>
  render(<EntryEditorDialog open onOpenChange={() => undefined} entry={record} defaultGroupId={1} />);

const section = (name: "运行参数" | "环境变量") => screen.getByRole("region", { name });
const rows = (name: "运行参数" | "环境变量") => within(section(name)).queryAllByRole("group");
const row = (name: "运行参数" | "环境变量", index: number) => rows(name)[index]!;
const field = (container: HTMLElement, label: string) => within(container).getByLabelText(label) as HTMLInputElement;
const names = (name: "运行参数" | "环境变量") => rows(name).map((item) => field(item, "名称").value);
const save = (user: UserEvent) => user.click(screen.getByRole("button", { name: "保存入口" }));
const sentInput = () => fakeBridge.callsOf("UpdateEntry")[0]?.[1] as EntryInput | undefined;

describe("parameter rows", () => {
  it("shows the entry's rows with their fields in place", () => {
    renderEditor();
    expect(names("运行参数")).toEqual(["target", "note"]);
    const target = row("运行参数", 0);
    expect(field(target, "标签").value).toBe("目标");
    expect(selectValue(within(target).getByRole("combobox", { name: "类型" }))).toBe("choice");
    expect(within(target).getByRole("combobox", { name: "类型" })).toHaveTextContent("选项");
    expect(field(target, "选项").value).toBe("dev\nprod");
    expect(field(target, "选项")).toHaveAttribute("placeholder", "每行一个选项");
    expect(field(target, "默认值").value).toBe("dev");
    expect(within(target).getByRole("checkbox", { name: "必填" })).toBeChecked();
    // Only a choice has options.
    expect(within(row("运行参数", 1)).queryByLabelText("选项")).not.toBeInTheDocument();
  });

  it("adds a row (its name takes the focus), fills it and sends it in order with the others", async () => {
    fakeBridge.reply("UpdateEntry", (_id: number, input: EntryInput) => ({ ...deploy, ...input }));
    const user = userEvent.setup();
    renderEditor();
    await user.click(screen.getByRole("button", { name: "添加参数" }));
    const added = row("运行参数", 2);
    expect(field(added, "名称")).toHaveFocus();
    await user.keyboard("file");
    await user.type(field(added, "标签"), "文件");
    await chooseOption(user, within(added).getByRole("combobox", { name: "类型" }), "文件");
    await user.type(field(added, "默认值"), "/tmp/a b");
    await user.click(within(added).getByRole("checkbox", { name: "必填" }));
    await save(user);

    await vi.waitFor(() => expect(sentInput()).toBeDefined());
    expect(sentInput()!.parameters).toEqual([
      deploy.parameters[0],
      deploy.parameters[1],
      { name: "file", label: "文件", kind: "file", defaultValue: "/tmp/a b", choices: [], required: true },
    ]);
    // Keys in the contract's order.
    expect(Object.keys(sentInput()!.parameters[2]!)).toEqual(["name", "label", "kind", "defaultValue", "choices", "required"]);
  });

  it("moves rows with the arrow buttons and Alt+arrows, focus staying on the control", async () => {
    const user = userEvent.setup();
    renderEditor();
    await user.click(screen.getByRole("button", { name: "添加参数" }));
    await user.keyboard("third");
    expect(names("运行参数")).toEqual(["target", "note", "third"]);

    // Alt+Up from a field of the row.
    await user.keyboard("{Alt>}{ArrowUp}{/Alt}");
    expect(names("运行参数")).toEqual(["target", "third", "note"]);
    expect(field(row("运行参数", 1), "名称")).toHaveFocus();
    await user.keyboard("{Alt>}{ArrowUp}{ArrowUp}{/Alt}");
    expect(names("运行参数")).toEqual(["third", "target", "note"]);
    expect(field(row("运行参数", 0), "名称")).toHaveFocus();

    // The down button; at the end it is disabled and focus moves to the row's up button.
    const down = screen.getByRole("button", { name: "下移：third" });
    expect(screen.getByRole("button", { name: "上移：third" })).toBeDisabled();
    await user.click(down);
    expect(names("运行参数")).toEqual(["target", "third", "note"]);
    expect(screen.getByRole("button", { name: "下移：third" })).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(names("运行参数")).toEqual(["target", "note", "third"]);
    expect(screen.getByRole("button", { name: "下移：third" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "上移：third" })).toHaveFocus();

    // On a row's select, Alt+arrow moves the row and leaves the list closed.
    within(row("运行参数", 0)).getByRole("combobox", { name: "类型" }).focus();
    await user.keyboard("{Alt>}{ArrowDown}{/Alt}");
    expect(names("运行参数")).toEqual(["note", "target", "third"]);
    expect(within(row("运行参数", 1)).getByRole("combobox", { name: "类型" })).toHaveFocus();
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });

  it("moves a row by dragging its grip with the mouse", async () => {
    renderEditor();
    await userEvent.setup().click(screen.getByRole("button", { name: "添加参数" }));
    await userEvent.setup().keyboard("third");
    // jsdom lays nothing out: each row gets a 60 px band, top to bottom.
    const bands = new Map(rows("运行参数").map((item, index) => [item, index * 60]));
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const top = bands.get(this as HTMLLIElement) ?? 0;
      return { x: 0, y: top, top, left: 0, right: 400, bottom: top + 56, width: 400, height: 56, toJSON: () => ({}) };
    });
    const grip = screen.getByRole("button", { name: "拖动排序：third" });
    act(() => {
      fireEvent.pointerDown(grip, { button: 0, isPrimary: true, clientX: 10, clientY: 150 });
    });
    act(() => {
      fireEvent.pointerMove(document, { clientX: 10, clientY: 100 });
    });
    act(() => {
      fireEvent.pointerMove(document, { clientX: 10, clientY: 10 });
    });
    act(() => {
      fireEvent.pointerUp(document, { clientX: 10, clientY: 10 });
    });
    vi.restoreAllMocks();
    expect(names("运行参数")).toEqual(["third", "target", "note"]);
  });

  it("removes a row; focus goes to the next row's cross, else to the add button", async () => {
    fakeBridge.reply("UpdateEntry", (_id: number, input: EntryInput) => ({ ...deploy, ...input }));
    const user = userEvent.setup();
    renderEditor();
    await user.click(screen.getByRole("button", { name: "删除：target" }));
    expect(names("运行参数")).toEqual(["note"]);
    expect(screen.getByRole("button", { name: "删除：note" })).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(rows("运行参数")).toEqual([]);
    expect(screen.getByRole("button", { name: "添加参数" })).toHaveFocus();
    await save(user);
    await vi.waitFor(() => expect(sentInput()?.parameters).toEqual([]));
  });

  it.each([
    { case: "a name that is no identifier", set: { 名称: "2x" }, error: "参数名称只能包含字母、数字和下划线，且不能以数字开头" },
    { case: "a repeated name", set: { 名称: "target" }, error: "参数名称不能重复" },
    { case: "a blank label", set: { 标签: "   " }, error: "参数标签不能为空" },
  ])("refuses $case beside the row, sends nothing, and clears as it is mended", async ({ set, error }) => {
    const user = userEvent.setup();
    renderEditor();
    const note = row("运行参数", 1);
    for (const [label, value] of Object.entries(set)) {
      await user.clear(field(note, label));
      await user.type(field(note, label), value);
    }
    await save(user);
    expect(within(note).getByRole("alert")).toHaveTextContent(new RegExp(`^${error}$`));
    expect(within(row("运行参数", 0)).queryByRole("alert")).not.toBeInTheDocument();
    expect(fakeBridge.calls).toEqual([]);
    // The refused row comes into view with the focus on its first field.
    await vi.waitFor(() => expect(field(note, "名称")).toHaveFocus());
    // Beside the buttons, the summary names the row; its link goes back there.
    const summary = document.querySelector<HTMLElement>("[data-form-errors]")!;
    expect(summary).toHaveTextContent(`请先修改以下内容：运行参数 2：${error}`);
    field(note, "标签").focus();
    await user.click(within(summary).getByRole("button", { name: "运行参数 2" }));
    expect(field(note, "名称")).toHaveFocus();
    // Checked again as it changes.
    await user.clear(field(note, "名称"));
    await user.type(field(note, "名称"), "note2");
    await user.clear(field(note, "标签"));
    await user.type(field(note, "标签"), "备注");
    expect(within(note).queryByRole("alert")).not.toBeInTheDocument();
  });

  it.each([
    { case: "a choice without options", choices: "{Backspace>12/}", defaultValue: null, args: null, error: "选项参数至少需要一个选项" },
    { case: "a default outside the options", choices: null, defaultValue: "qa", args: null, error: "默认值必须是选项之一" },
    { case: "a secret placed in the arguments", choices: null, defaultValue: null, args: " {{note}", error: "密码参数不能放在参数字符串中" },
    // (user-event's "{{" types one brace.)
  ])("refuses $case", async ({ choices, defaultValue, args, error }) => {
    const user = userEvent.setup();
    renderEditor();
    const target = row("运行参数", 0);
    if (choices) await user.type(field(target, "选项"), choices);
    if (defaultValue) {
      await user.clear(field(target, "默认值"));
      await user.type(field(target, "默认值"), defaultValue);
    }
    let refused = target;
    if (args) {
      await user.type(screen.getByRole("textbox", { name: "启动参数 （可选）" }), args);
      refused = row("运行参数", 1);
      await chooseOption(user, within(refused).getByRole("combobox", { name: "类型" }), "密码");
      // A secret has no default.
      expect(within(refused).queryByLabelText("默认值")).not.toBeInTheDocument();
    }
    await save(user);
    expect(within(refused).getByRole("alert")).toHaveTextContent(new RegExp(`^${error}$`));
    expect(fakeBridge.calls).toEqual([]);
  });

  it("shows the service's refusal when it answers one", async () => {
    fakeBridge.fail("UpdateEntry", "参数名称不能重复", "invalid");
    const user = userEvent.setup();
    renderEditor();
    await save(user);
    expect(await screen.findByRole("alert")).toHaveTextContent(/^参数名称不能重复$/);
  });
});

describe("environment rows", () => {
  it("never shows a secret's value: the field starts empty and tells whether one is set", () => {
    renderEditor();
    expect(names("环境变量")).toEqual(["REGION", "TOKEN"]);
    expect(field(row("环境变量", 0), "值")).toHaveAttribute("type", "text");
    expect(field(row("环境变量", 0), "值").value).toBe("eu");
    const token = row("环境变量", 1);
    expect(field(token, "值")).toHaveAttribute("type", "password");
    expect(field(token, "值").value).toBe("");
    expect(within(token).getByRole("checkbox", { name: "密码" })).toBeChecked();
    expect(within(token).getByText("已设置")).toBeInTheDocument();
  });

  it("even when a value comes with the record, a secret's field stays empty", () => {
    const leaked = { ...deploy, environment: [{ name: "TOKEN", value: "hunter22", secret: true, valueSet: true }] };
    renderEditor(leaked);
    expect(field(row("环境变量", 0), "值").value).toBe("");
    expect(screen.queryByDisplayValue("hunter22")).not.toBeInTheDocument();
  });

  it.each([
    {
      case: "kept untouched: sent empty with valueSet",
      edit: async () => undefined,
      state: "已设置",
      sent: { name: "TOKEN", value: "", secret: true, valueSet: true },
    },
    {
      case: "a new value replaces it",
      edit: async (user: UserEvent, token: HTMLElement) => user.type(field(token, "值"), "s3cr et"),
      state: "已设置",
      sent: { name: "TOKEN", value: "s3cr et", secret: true, valueSet: true },
    },
    {
      case: "renamed without a new value: not set",
      edit: async (user: UserEvent, token: HTMLElement) => user.type(field(token, "名称"), "2"),
      state: "未设置",
      sent: { name: "TOKEN2", value: "", secret: true, valueSet: false },
    },
    {
      case: "turned into a plain variable: its value is what is typed",
      edit: async (user: UserEvent, token: HTMLElement) => {
        await user.click(within(token).getByRole("checkbox", { name: "密码" }));
        await user.type(field(token, "值"), "plain");
      },
      state: null,
      sent: { name: "TOKEN", value: "plain", secret: false, valueSet: true },
    },
  ])("a stored secret $case", async ({ edit, state, sent }) => {
    fakeBridge.reply("UpdateEntry", (_id: number, input: EntryInput) => ({ ...deploy, ...input }));
    const user = userEvent.setup();
    renderEditor();
    const token = row("环境变量", 1);
    await edit(user, token);
    if (state) expect(within(token).getByText(state)).toBeInTheDocument();
    else expect(within(token).queryByText(/^(已设置|未设置)$/)).not.toBeInTheDocument();
    await save(user);
    await vi.waitFor(() => expect(sentInput()).toBeDefined());
    expect(sentInput()!.environment).toEqual([{ name: "REGION", value: "eu", secret: false, valueSet: true }, sent]);
  });

  it("adds a secret variable, not set until a value is typed; refuses bad and repeated names", async () => {
    fakeBridge.reply("CreateEntry", (input: EntryInput) => ({ ...deploy, ...input, id: 9 }));
    const user = userEvent.setup();
    renderEditor(null);
    await user.type(screen.getAllByRole("textbox", { name: "名称" })[0]!, "新入口");
    await user.type(screen.getByRole("textbox", { name: "脚本路径或命令" }), "run.sh");
    await user.click(screen.getByRole("button", { name: "添加变量" }));
    await user.keyboard("1KEY");
    const key = row("环境变量", 0);
    await user.click(within(key).getByRole("checkbox", { name: "密码" }));
    expect(within(key).getByText("未设置")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "添加变量" }));
    await user.keyboard("A");
    await user.click(screen.getByRole("button", { name: "添加变量" }));
    await user.keyboard("A");
    await save(user);
    expect(rows("环境变量").map((item) => within(item).queryByRole("alert")?.textContent ?? "")).toEqual([
      "环境变量名称只能包含字母、数字和下划线，且不能以数字开头",
      "",
      "环境变量名称不能重复",
    ]);
    expect(fakeBridge.calls).toEqual([]);

    await user.click(screen.getAllByRole("button", { name: "删除：A" })[1]!);
    await user.clear(field(key, "名称"));
    await user.type(field(key, "名称"), "KEY");
    await user.type(field(key, "值"), "v");
    expect(within(key).getByText("已设置")).toBeInTheDocument();
    await save(user);
    await vi.waitFor(() => expect(fakeBridge.callsOf("CreateEntry")).toHaveLength(1));
    expect((fakeBridge.callsOf("CreateEntry")[0]![0] as EntryInput).environment).toEqual([
      { name: "KEY", value: "v", secret: true, valueSet: true },
      { name: "A", value: "", secret: false, valueSet: true },
    ]);
  });
});
