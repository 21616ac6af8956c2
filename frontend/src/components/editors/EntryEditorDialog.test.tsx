import { act, render, screen, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { RECORD_KEYS, type Entry, type EntryInput } from "../../bridge/types";
import { entry, group } from "../../test/records";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import { deferred, fakeBridge } from "../../test/fakeBridge";
import { EntryEditorDialog } from "./EntryEditorDialog";
import { chooseOption, selectValue } from "../../test/select";

const groups = [group(1, "开发"), group(2, "运维"), group(3, "工具")];

const backend: Entry = entry(7, 2, {
  name: "启动后端",
  icon: "emoji:🚀",
  scriptPath: "/srv/app/run.sh",
  workingDirectory: "/srv/app",
  arguments: '--port 3000 --name "本地服务"',
  showTerminal: true,
  sortOrder: 0,
  clickCount: 3,
  lastClickedAt: "2025-01-02T00:00:00Z",
  createdAt: "2025-01-01T00:00:00Z",
  updatedAt: "2025-01-01T00:00:00Z",
});

const saved = (id: number, input: EntryInput): Entry => ({ ...backend, ...input, id });

interface HarnessProps {
  entry?: Entry | null;
  defaultGroupId?: number | null;
  onOpenChange?: (open: boolean) => void;
}

function Harness({ entry = null, defaultGroupId = null, onOpenChange }: HarnessProps) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        打开
      </button>
      <EntryEditorDialog
        open={open}
        entry={entry}
        defaultGroupId={defaultGroupId}
        onOpenChange={(next) => {
          onOpenChange?.(next);
          setOpen(next);
        }}
      />
    </>
  );
}

const field = (label: string) => screen.getByRole("textbox", { name: label });
const fields = () => ({
  name: field("名称"),
  script: field("脚本路径或命令"),
  directory: field("工作目录 （可选）"),
  args: field("启动参数 （可选）"),
});
const groupSelect = () => screen.getByRole("combobox", { name: "所属分组" });
const terminalSwitch = () => screen.getByRole("switch", { name: "在终端中显示" });
const iconButton = () => screen.getByRole("button", { name: "图标" });
const saveButton = () => screen.getByRole("button", { name: /^(保存入口|保存中…)$/ });
const formValues = () => {
  const { name, script, directory, args } = fields();
  return {
    name: (name as HTMLInputElement).value,
    scriptPath: (script as HTMLInputElement).value,
    workingDirectory: (directory as HTMLInputElement).value,
    arguments: (args as HTMLInputElement).value,
    groupId: Number(selectValue(groupSelect())),
    showTerminal: terminalSwitch().getAttribute("aria-checked") === "true",
  };
};

const emptyFields = { name: "", scriptPath: "", workingDirectory: "", arguments: "", showTerminal: false };
const emptyNew = { ...emptyFields, parameters: [], environment: [], schedule: "" };

beforeEach(() => {
  useLauncherStore.setState({ ...initialLauncherState, loading: false, groups, entries: [backend] });
});

describe("EntryEditorDialog opening", () => {
  it.each([
    { case: "an entry", entry: backend, defaultGroupId: 3, title: "编辑入口", values: { ...backend }, icon: "Emoji 🚀" },
    { case: "a new entry in the selected group", entry: null, defaultGroupId: 2, title: "新增入口", values: { ...emptyFields, groupId: 2 }, icon: "Terminal" },
    { case: "a new entry under 全部入口", entry: null, defaultGroupId: null, title: "新增入口", values: { ...emptyFields, groupId: 1 }, icon: "Terminal" },
    { case: "a new entry with group 0", entry: null, defaultGroupId: 0, title: "新增入口", values: { ...emptyFields, groupId: 1 }, icon: "Terminal" },
  ])("shows $case", async ({ entry, defaultGroupId, title, values, icon }) => {
    const user = userEvent.setup();
    render(<Harness entry={entry} defaultGroupId={defaultGroupId} />);
    expect(screen.getByRole("dialog", { name: title, description: "选择脚本、程序或填写 PATH 中可用的命令。" })).toBeInTheDocument();
    expect(formValues()).toEqual({
      name: values.name,
      scriptPath: values.scriptPath,
      workingDirectory: values.workingDirectory,
      arguments: values.arguments,
      groupId: values.groupId,
      showTerminal: values.showTerminal,
    });
    expect(iconButton()).toHaveTextContent(icon);
    expect(fields().name).toHaveFocus();
    await user.click(groupSelect());
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual(["开发", "运维", "工具"]);
    // Escape closes the list, not the dialog.
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("option")).not.toBeInTheDocument();
    expect(screen.getByRole("dialog", { name: title })).toBeInTheDocument();
  });

  it("starts over when the store's group list changes while open, and on every opening", async () => {
    const user = userEvent.setup();
    render(<Harness defaultGroupId={null} />);
    await user.type(fields().name, "构建");
    await user.click(saveButton());
    expect(screen.getByRole("alert")).toHaveTextContent("请选择脚本或填写命令");

    act(() => useLauncherStore.setState({ groups: [group(5, "新组"), ...groups] }));
    expect(formValues()).toEqual({ ...emptyFields, groupId: 5 });
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();

    await user.type(fields().name, "构建");
    await user.keyboard("{Escape}");
    await user.click(screen.getByRole("button", { name: "放弃更改" }));
    await user.click(screen.getByRole("button", { name: "打开" }));
    expect(fields().name).toHaveValue("");
  });
});

/** The refusal stands beside the buttons, out of the body that scrolls. */
function expectBesideTheButtons(alert: HTMLElement) {
  const summary = alert.closest("[data-form-errors]");
  expect(summary).not.toBeNull();
  expect(summary!.closest("[data-dialog-body]")).toBeNull();
  expect(summary!.nextElementSibling).toHaveAttribute("data-dialog-footer");
}

describe("EntryEditorDialog saving", () => {
  it.each([
    { name: "", script: "", groups, error: "请输入入口名称", field: () => fields().name },
    { name: "  ", script: "run.sh", groups, error: "请输入入口名称", field: () => fields().name },
    { name: "构建", script: "   ", groups, error: "请选择脚本或填写命令", field: () => fields().script },
    { name: "构建", script: "make", groups: [], error: "请选择所属分组", field: groupSelect },
  ])("name $name, script $script, $groups.length groups: $error", async ({ name, script, groups: list, error, field: refused }) => {
    useLauncherStore.setState({ groups: list });
    const user = userEvent.setup();
    render(<Harness />);
    if (name) await user.type(fields().name, name);
    if (script) await user.type(fields().script, script);
    await user.click(saveButton());
    expect(screen.getByRole("alert")).toHaveTextContent(new RegExp(`^${error}$`));
    expect(fakeBridge.calls).toEqual([]);
    // The refused field takes the focus (and so comes into view), says so and is described by the refusal.
    expect(refused()).toHaveFocus();
    expect(refused()).toHaveAttribute("aria-invalid", "true");
    expect(refused()).toHaveAccessibleDescription(error);
    expectBesideTheButtons(screen.getByRole("alert"));
  });

  it("a change in the refused field takes its refusal away", async () => {
    const user = userEvent.setup();
    render(<Harness />);
    await user.type(fields().name, "构建");
    await user.keyboard("{Enter}");
    expect(fields().script).toHaveFocus();
    await user.type(fields().args, "x");
    expect(screen.getByRole("alert")).toHaveTextContent("请选择脚本或填写命令");
    await user.type(fields().script, "make");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    expect(fields().script).not.toHaveAttribute("aria-invalid");
  });

  it.each([
    { text: "入口名称不能为空", field: () => fields().name },
    { text: "脚本路径或命令不能为空", field: () => fields().script },
    { text: "所属分组不存在", field: groupSelect },
    { text: "入口不存在", field: null },
  ])("the service's refusal $text goes to its field", async ({ text, field: refused }) => {
    fakeBridge.fail("UpdateEntry", text, "invalid");
    const user = userEvent.setup();
    render(<Harness entry={backend} />);
    await user.click(terminalSwitch());
    await user.click(saveButton());
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(new RegExp(`^${text}$`));
    expectBesideTheButtons(alert);
    if (refused) {
      expect(refused()).toHaveFocus();
      expect(refused()).toHaveAccessibleDescription(text);
    } else {
      expect(saveButton()).toHaveFocus();
      expect(document.querySelector("[aria-invalid]")).toBeNull();
    }
  });

  it("Enter on the closed group field saves; Space opens its list", async () => {
    fakeBridge.reply("CreateEntry", (input: EntryInput) => saved(8, input));
    const user = userEvent.setup();
    render(<Harness defaultGroupId={2} />);
    await user.type(fields().name, "构建");
    await user.type(fields().script, "make");
    groupSelect().focus();
    await user.keyboard(" ");
    expect(await screen.findByRole("listbox")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    expect(groupSelect()).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    await vi.waitFor(() => expect(fakeBridge.callsOf("CreateEntry")).toHaveLength(1));
    expect(fakeBridge.callsOf("CreateEntry")[0]?.[0]).toMatchObject({ name: "构建", scriptPath: "make", groupId: 2 });
  });

  it("sends a new entry as typed, by Enter in a field, and closes", async () => {
    fakeBridge.reply("CreateEntry", (input: EntryInput) => saved(8, input));
    const onOpenChange = vi.fn();
    const user = userEvent.setup();
    render(<Harness defaultGroupId={2} onOpenChange={onOpenChange} />);
    const { name, script, directory, args } = fields();
    await user.type(name, " 构建 ");
    await user.type(script, "make");
    await user.type(directory, "/src");
    await chooseOption(user, groupSelect(), "工具");
    await user.click(terminalSwitch());
    await user.type(args, "-j 2{Enter}");

    await vi.waitFor(() => expect(onOpenChange.mock.calls).toEqual([[false]]));
    expect(fakeBridge.calls).toEqual([
      {
        method: "CreateEntry",
        args: [
          {
            groupId: 3,
            name: " 构建 ",
            icon: "Terminal",
            scriptPath: "make",
            workingDirectory: "/src",
            arguments: "-j 2",
            showTerminal: true,
            parameters: [],
            environment: [],
            schedule: "",
          },
        ],
      },
      // Whether a run finds the saved entry's command (the fake knows no answer: no warning).
      { method: "CheckCommand", args: ["make", "/src"] },
    ]);
    expect(useLauncherStore.getState().notice?.message).toBe("入口已创建");
  });

  it("updates an edited entry with the whole form", async () => {
    fakeBridge.reply("UpdateEntry", saved);
    const user = userEvent.setup();
    render(<Harness entry={backend} />);
    await user.click(terminalSwitch());
    await user.click(saveButton());
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    const input = Object.fromEntries(RECORD_KEYS.EntryInput.map((key) => [key, backend[key as keyof Entry]]));
    expect(fakeBridge.callsOf("UpdateEntry")).toEqual([[7, { ...input, showTerminal: false }]]);
  });

  it.each(["入口名称不能为空", "脚本路径或命令不能为空", "所属分组不存在", "入口不存在"])(
    "shows the service's refusal %s word for word and keeps the input",
    async (text) => {
      fakeBridge.fail("UpdateEntry", text);
      const user = userEvent.setup();
      render(<Harness entry={backend} />);
      const before = formValues();
      await user.type(fields().name, "!");
      await user.click(saveButton());
      expect(await screen.findByRole("alert")).toHaveTextContent(new RegExp(`^${text}$`));
      expect(formValues()).toEqual({ ...before, name: "启动后端!" });
      expect(saveButton()).toHaveTextContent("保存入口");
    },
  );

  it("disables only the submit button while saving; a save outliving its dialog ends quietly", async () => {
    const answer = deferred<Entry>();
    fakeBridge.reply("CreateEntry", () => answer.promise);
    const onOpenChange = vi.fn();
    const user = userEvent.setup();
    render(<Harness defaultGroupId={1} onOpenChange={onOpenChange} />);
    await user.type(fields().name, "构建");
    await user.type(fields().script, "make{Enter}");
    expect(saveButton()).toHaveTextContent("保存中…");
    expect(saveButton()).toBeDisabled();
    await user.type(fields().script, "{Enter}");
    expect(fakeBridge.callsOf("CreateEntry")).toHaveLength(1);

    await user.click(screen.getByRole("button", { name: "取消" }));
    expect(onOpenChange.mock.calls).toEqual([[false]]);
    await user.click(screen.getByRole("button", { name: "打开" }));
    await act(async () => answer.resolve(saved(8, { ...emptyNew, name: "构建", scriptPath: "make", groupId: 1, icon: "Terminal" })));

    expect(useLauncherStore.getState().notice?.message).toBe("入口已创建");
    expect(onOpenChange.mock.calls).toEqual([[false]]); // the new opening stays open
    expect(screen.getByRole("dialog", { name: "新增入口" })).toBeInTheDocument();
    expect(saveButton()).toBeEnabled();
  });
});

describe("EntryEditorDialog path pickers", () => {
  // Each dialog opens in the folder of its field's path (the service finds the folder).
  it.each([
    { button: "选择脚本", method: "SelectScript", answer: "/home/me/deploy.sh", changed: { scriptPath: "/home/me/deploy.sh" }, error: null },
    { button: "选择脚本", method: "SelectScript", answer: "", changed: {}, error: null },
    { button: "选择脚本", method: "SelectScript", answer: new Error("文件选择器尚未就绪"), changed: {}, error: "文件选择器尚未就绪" },
    { button: "选择工作目录", method: "SelectDirectory", answer: "/home/me", changed: { workingDirectory: "/home/me" }, error: null },
    { button: "选择工作目录", method: "SelectDirectory", answer: "", changed: {}, error: null },
    { button: "选择工作目录", method: "SelectDirectory", answer: new Error("文件选择器尚未就绪"), changed: {}, error: "文件选择器尚未就绪" },
  ] as const)("$method answering $answer", async ({ button, method, answer, changed, error }) => {
    const reply = deferred<string>();
    fakeBridge.reply(method, () => reply.promise);
    const user = userEvent.setup();
    render(<Harness entry={backend} />);
    const before = formValues();
    const pick = screen.getByRole("button", { name: button });
    expect(pick).toHaveTextContent(/^选择$/);
    await user.click(pick);
    await act(async () => (answer instanceof Error ? reply.reject(answer) : reply.resolve(answer)));

    const current = method === "SelectScript" ? backend.scriptPath : backend.workingDirectory;
    expect(fakeBridge.calls).toEqual([{ method, args: [current] }]);
    expect(formValues()).toEqual({ ...before, ...changed });
    if (error) expect(screen.getByRole("alert")).toHaveTextContent(new RegExp(`^${error}$`));
    else expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });
});

describe("EntryEditorDialog name from the chosen file", () => {
  it.each([
    { name: "", answer: "/home/me/tools/deploy.sh", named: "deploy" },
    { name: "", answer: "/srv/app/Makefile", named: "Makefile" },
    { name: "", answer: "/srv/app/archive.tar.gz", named: "archive.tar" },
    { name: "", answer: "/home/me/.profile", named: ".profile" },
    { name: "  ", answer: "/home/me/tools/deploy.sh", named: "deploy" },
    { name: "上线", answer: "/home/me/tools/deploy.sh", named: "上线" },
  ])("a chosen $answer names an entry named '$name' $named", async ({ name, answer, named }) => {
    fakeBridge.reply("SelectScript", () => answer);
    const user = userEvent.setup();
    render(<Harness defaultGroupId={1} />);
    if (name) await user.type(fields().name, name);
    await user.click(screen.getByRole("button", { name: "选择脚本" }));
    await vi.waitFor(() => expect(fields().script).toHaveValue(answer));
    expect(fields().name).toHaveValue(named);
    expect(fields().directory).toHaveValue("");
    expect(fakeBridge.callsOf("SelectScript")).toEqual([[]]);
  });

  it("a refused blank name goes once the chosen file names the entry", async () => {
    fakeBridge.reply("SelectScript", () => "/home/me/run.py");
    const user = userEvent.setup();
    render(<Harness defaultGroupId={1} />);
    await user.click(saveButton());
    expect(screen.getByRole("alert")).toHaveTextContent("请输入入口名称");
    await user.click(screen.getByRole("button", { name: "选择脚本" }));
    await vi.waitFor(() => expect(fields().name).toHaveValue("run"));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("the folder picker opens at the script's folder when the entry has no folder of its own", async () => {
    fakeBridge.reply("SelectDirectory", () => "");
    const user = userEvent.setup();
    render(<Harness entry={{ ...backend, workingDirectory: " " }} />);
    await user.click(screen.getByRole("button", { name: "选择工作目录" }));
    await vi.waitFor(() => expect(fakeBridge.callsOf("SelectDirectory")).toEqual([["/srv/app/run.sh"]]));
  });
});

describe("EntryEditorDialog closing with changes", () => {
  const question = () => screen.queryByRole("dialog", { name: "放弃未保存的更改？" });
  const closeBy = {
    Escape: (user: UserEvent) => user.keyboard("{Escape}"),
    取消: (user: UserEvent) => user.click(screen.getByRole("button", { name: "取消" })),
    关闭: (user: UserEvent) => user.click(within(screen.getByRole("dialog", { name: "编辑入口" })).getByRole("button", { name: "关闭" })),
  };
  const changeBy = {
    "a typed name": (user: UserEvent) => user.type(fields().name, "!"),
    "the switch": (user: UserEvent) => user.click(terminalSwitch()),
    "another group": (user: UserEvent) => chooseOption(user, groupSelect(), "工具"),
    "an added parameter": (user: UserEvent) => user.click(screen.getByRole("button", { name: "添加参数" })),
  };

  it.each(Object.keys(closeBy) as (keyof typeof closeBy)[])("%s asks first; 继续编辑 keeps the input, 放弃更改 closes", async (how) => {
    const onOpenChange = vi.fn();
    const user = userEvent.setup();
    render(<Harness entry={backend} onOpenChange={onOpenChange} />);
    await user.type(fields().name, "!");
    await closeBy[how](user);
    expect(question()).toHaveAccessibleDescription("关闭后，这次所做的修改不会保存。");
    expect(within(question()!).getByRole("button", { name: "继续编辑" })).toHaveFocus();
    expect(onOpenChange).not.toHaveBeenCalled();

    await user.click(screen.getByRole("button", { name: "继续编辑" }));
    expect(question()).not.toBeInTheDocument();
    expect(fields().name).toHaveValue("启动后端!");
    // Focus goes back to where it was in the form.
    const editor = within(screen.getByRole("dialog", { name: "编辑入口" }));
    const before = { Escape: fields().name, 取消: editor.getByRole("button", { name: "取消" }), 关闭: editor.getByRole("button", { name: "关闭" }) };
    await vi.waitFor(() => expect(before[how]).toHaveFocus());

    await closeBy[how](user);
    // Escape in the question closes only the question.
    await user.keyboard("{Escape}");
    expect(question()).not.toBeInTheDocument();
    expect(screen.getByRole("dialog", { name: "编辑入口" })).toBeInTheDocument();

    await closeBy[how](user);
    await user.click(screen.getByRole("button", { name: "放弃更改" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(onOpenChange.mock.calls).toEqual([[false]]);
    expect(fakeBridge.calls).toEqual([]);
  });

  it.each(Object.keys(changeBy) as (keyof typeof changeBy)[])("%s is a change", async (how) => {
    const user = userEvent.setup();
    render(<Harness entry={backend} />);
    await changeBy[how](user);
    await user.click(screen.getByRole("button", { name: "取消" }));
    expect(question()).toBeInTheDocument();
  });

  it("closes at once without changes, also when a change was taken back", async () => {
    const onOpenChange = vi.fn();
    const user = userEvent.setup();
    render(<Harness entry={backend} onOpenChange={onOpenChange} />);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "打开" }));
    await user.type(fields().name, "!{Backspace}");
    await user.click(terminalSwitch());
    await user.click(terminalSwitch());
    await user.click(screen.getByRole("button", { name: "取消" }));
    expect(question()).not.toBeInTheDocument();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(onOpenChange.mock.calls).toEqual([[false], [false]]);
  });
});

describe("EntryEditorDialog schedule", () => {
  const scheduleField = () => screen.getByRole("textbox", { name: "定时运行 （可选）" });
  const preset = (label: string) => screen.getByRole("button", { name: label });
  const pressed = () =>
    ["每小时", "每天 09:00", "工作日 09:00", "不定时"].filter((label) => preset(label).getAttribute("aria-pressed") === "true");

  it("fills the field from a preset or free text and sends it", async () => {
    fakeBridge.reply("CreateEntry", (input: EntryInput) => saved(8, input));
    const user = userEvent.setup();
    render(<Harness defaultGroupId={1} />);
    expect(scheduleField()).toHaveValue("");
    expect(pressed()).toEqual(["不定时"]);
    const cases = [
      ["每小时", "hourly"],
      ["每天 09:00", "*-*-* 09:00:00"],
      ["工作日 09:00", "Mon..Fri 09:00"],
      ["不定时", ""],
    ] as const;
    for (const [label, value] of cases) {
      await user.click(preset(label));
      expect(scheduleField()).toHaveValue(value);
      expect(pressed()).toEqual([label]);
    }
    await user.type(scheduleField(), "*:0/15");
    expect(pressed()).toEqual([]);
    expect(screen.getByText("由 systemd 用户定时器运行，窗口关闭后也会运行；保存后显示下次运行时间。")).toBeInTheDocument();
    await user.type(fields().name, "巡检");
    await user.type(fields().script, "check.sh{Enter}");
    await vi.waitFor(() => expect(fakeBridge.callsOf("CreateEntry")).toHaveLength(1));
    expect(fakeBridge.callsOf("CreateEntry")[0]?.[0]).toMatchObject({ schedule: "*:0/15" });
  });

  it("shows the saved schedule's next run while the field holds it", async () => {
    const scheduled = { ...backend, schedule: "Mon..Fri *-*-* 09:00:00", nextRun: "2026-12-17T09:00:00" };
    const user = userEvent.setup();
    render(<Harness entry={scheduled} />);
    expect(scheduleField()).toHaveValue("Mon..Fri *-*-* 09:00:00");
    expect(pressed()).toEqual(["工作日 09:00"]);
    expect(scheduleField()).toHaveAccessibleDescription("下次运行：2026-12-17 09:00:00");
    await user.click(preset("每小时"));
    expect(screen.queryByText(/^下次运行/)).not.toBeInTheDocument();
  });

  it.each([
    { text: "定时表达式无效：bogus", kind: "invalid", beside: true },
    { text: "无法使用 systemd 用户服务，定时运行未保存", kind: "system", beside: true },
    { text: "入口不存在", kind: "notFound", beside: false },
  ])("shows the refusal $text beside the field: $beside", async ({ text, kind, beside }) => {
    fakeBridge.fail("UpdateEntry", text, kind);
    const user = userEvent.setup();
    render(<Harness entry={backend} />);
    await user.type(scheduleField(), "bogus");
    await user.click(saveButton());
    const alert = await screen.findByRole("alert");
    expect(alert).toHaveTextContent(new RegExp(`^${text}$`));
    expect(scheduleField()).toHaveValue("bogus");
    if (beside) {
      expect(scheduleField()).toHaveAccessibleDescription(text);
      expect(scheduleField()).toHaveAttribute("aria-invalid", "true");
      expect(scheduleField()).toHaveFocus();
      // The summary beside the buttons names it, with a link back to the field.
      const summary = document.querySelector<HTMLElement>("[data-form-errors]")!;
      expect(summary).toHaveTextContent(`请先修改以下内容：定时运行：${text}`);
      expect(summary.closest("[data-dialog-body]")).toBeNull();
      fields().name.focus();
      await user.click(within(summary).getByRole("button", { name: "定时运行" }));
      expect(scheduleField()).toHaveFocus();
      // Changing the expression takes the refusal away.
      await user.type(scheduleField(), "x");
      expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    } else {
      expect(scheduleField()).not.toHaveAttribute("aria-invalid");
    }
  });
});
