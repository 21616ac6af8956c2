import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Group, GroupInput } from "../../bridge/types";
import { group } from "../../test/records";
import { initialLauncherState, useLauncherStore } from "../../store/launcherStore";
import { deferred, fakeBridge } from "../../test/fakeBridge";
import { GroupEditorDialog } from "./GroupEditorDialog";

const dev = group(1, "开发", { icon: "Code2" });
const ops = group(2, "运维", { icon: "" });
const tools = group(3, "工具", { icon: "emoji:🛠️" });

function Harness({ group, onOpenChange }: { group: Group | null; onOpenChange?: (open: boolean) => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        打开
      </button>
      <GroupEditorDialog
        open={open}
        group={group}
        onOpenChange={(next) => {
          onOpenChange?.(next);
          setOpen(next);
        }}
      />
    </>
  );
}

const nameField = () => screen.getByRole("textbox", { name: "分组名称" });
const iconButton = () => screen.getByRole("button", { name: "分组图标" });
const saveButton = () => screen.getByRole("button", { name: /^保存/ });

const echoGroup = (id: number) => (input: GroupInput) => group(id, input.name.trim(), { icon: input.icon });

beforeEach(() => {
  useLauncherStore.setState({ ...initialLauncherState, loading: false, groups: [dev, ops, tools] });
});

describe("GroupEditorDialog", () => {
  it.each([
    { group: null, title: "新增分组", name: "", icon: "Folder" },
    { group: dev, title: "编辑分组", name: "开发", icon: "Code2" },
    { group: ops, title: "编辑分组", name: "运维", icon: "Folder" },
    { group: tools, title: "编辑分组", name: "工具", icon: "Emoji 🛠️" },
  ])("opens as $title with name $name and icon $icon", ({ group, title, name, icon }) => {
    render(<Harness group={group} />);
    expect(screen.getByRole("dialog", { name: title, description: "使用分组整理同一类脚本和程序。" })).toBeInTheDocument();
    expect(nameField()).toHaveValue(name);
    expect(nameField()).toHaveFocus();
    expect(nameField()).toHaveAttribute("placeholder", "例如：开发");
    expect(iconButton()).toHaveTextContent(`${icon}点击搜索和选择图标`);
    expect(saveButton()).toHaveTextContent("保存");
  });

  it.each([
    { case: "a blank name is refused", group: null, typed: "   ", submit: "click", sent: null, error: "请输入分组名称" },
    { case: "a new name goes out as typed", group: null, typed: " 运维 ", submit: "enter", sent: ["CreateGroup", [{ name: " 运维 ", icon: "Folder" }]], error: null },
    { case: "an edited group is updated", group: ops, typed: "2", submit: "click", sent: ["UpdateGroup", [2, { name: "运维2", icon: "Folder" }]], error: null },
  ] as const)("$case", async ({ group: edited, typed, submit, sent, error }) => {
    fakeBridge.reply("CreateGroup", echoGroup(9)).reply("UpdateGroup", (id: number, input: GroupInput) => echoGroup(id)(input));
    const onOpenChange = vi.fn();
    const user = userEvent.setup();
    render(<Harness group={edited} onOpenChange={onOpenChange} />);
    await user.type(nameField(), typed);
    if (submit === "enter") await user.keyboard("{Enter}");
    else await user.click(saveButton());

    if (sent) {
      await vi.waitFor(() => expect(onOpenChange.mock.calls).toEqual([[false]]));
      expect(fakeBridge.calls).toEqual([{ method: sent[0], args: sent[1] }]);
      expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    } else {
      expect(screen.getByRole("alert")).toHaveTextContent(new RegExp(`^${error}$`));
      expect(fakeBridge.calls).toEqual([]);
      expect(onOpenChange).not.toHaveBeenCalled();
      // The name takes the focus back, described by the refusal, which stands beside the buttons.
      expect(nameField()).toHaveFocus();
      expect(nameField()).toHaveAttribute("aria-invalid", "true");
      expect(nameField()).toHaveAccessibleDescription(error!);
      expect(screen.getByRole("alert").closest("[data-dialog-body]")).toBeNull();
      expect(screen.getByRole("alert").nextElementSibling).toHaveAttribute("data-dialog-footer");
      await user.type(nameField(), "运维");
      expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    }
  });

  it("the service's refusal of the name goes to the name", async () => {
    fakeBridge.fail("UpdateGroup", "分组名称不能为空", "invalid");
    const user = userEvent.setup();
    render(<Harness group={dev} />);
    await user.type(nameField(), "\u3000");
    await user.click(saveButton());
    expect(await screen.findByRole("alert")).toHaveTextContent(/^分组名称不能为空$/);
    expect(nameField()).toHaveFocus();
    expect(nameField()).toHaveAccessibleDescription("分组名称不能为空");
  });

  it("Escape with changes asks first; without, it closes at once", async () => {
    const onOpenChange = vi.fn();
    const user = userEvent.setup();
    render(<Harness group={dev} onOpenChange={onOpenChange} />);
    await user.type(nameField(), "2");
    await user.keyboard("{Escape}");
    const question = screen.getByRole("dialog", { name: "放弃未保存的更改？" });
    await user.click(within(question).getByRole("button", { name: "继续编辑" }));
    expect(nameField()).toHaveValue("开发2");
    await vi.waitFor(() => expect(nameField()).toHaveFocus());
    await user.keyboard("{Backspace}{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(onOpenChange.mock.calls).toEqual([[false]]);
  });

  it("shows 保存中… while saving and a refusal word for word, keeping the input", async () => {
    const answer = deferred<Group>();
    fakeBridge.reply("UpdateGroup", () => answer.promise);
    const user = userEvent.setup();
    render(<Harness group={dev} />);
    await user.clear(nameField());
    await user.type(nameField(), "开发工具");
    await user.click(saveButton());
    expect(saveButton()).toHaveTextContent("保存中…");
    expect(saveButton()).toBeDisabled();
    await user.keyboard("{Enter}");
    expect(fakeBridge.callsOf("UpdateGroup")).toHaveLength(1);

    await act(async () => answer.reject(new Error("分组不存在")));
    expect(screen.getByRole("alert")).toHaveTextContent(/^分组不存在$/);
    expect(saveButton()).toHaveTextContent(/^保存$/);
    expect(saveButton()).toBeEnabled();
    expect(nameField()).toHaveValue("开发工具");
    expect(useLauncherStore.getState().notice).toBeNull();
  });

  it("starts from the group again on every opening and when the group changes", async () => {
    const user = userEvent.setup();
    const { rerender } = render(<Harness group={dev} />);
    await user.clear(nameField());
    await user.click(saveButton());
    expect(screen.getByRole("alert")).toHaveTextContent("请输入分组名称");

    // The cleared name is a change: closing asks first.
    await user.click(screen.getByRole("button", { name: "取消" }));
    await user.click(screen.getByRole("button", { name: "放弃更改" }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "打开" }));
    expect(nameField()).toHaveValue("开发");
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();

    await user.type(nameField(), "x");
    rerender(<Harness group={tools} />);
    expect(nameField()).toHaveValue("工具");
    expect(iconButton()).toHaveTextContent("Emoji 🛠️");
    expect(fakeBridge.calls).toEqual([]);
  });

  it("takes the icon from the picker stacked above it; Escape there closes only the picker", async () => {
    fakeBridge.reply("CreateGroup", echoGroup(9));
    const user = userEvent.setup();
    render(<Harness group={null} />);
    await user.type(nameField(), "部署");

    await user.click(iconButton());
    expect(screen.getByRole("dialog", { name: "选择图标" })).toBeInTheDocument();
    await vi.waitFor(() => expect(screen.getByRole("textbox", { name: "搜索图标" })).toHaveFocus());
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "选择图标" })).not.toBeInTheDocument();
    expect(nameField()).toHaveValue("部署");
    await vi.waitFor(() => expect(iconButton()).toHaveFocus());

    await user.click(iconButton());
    await user.click(screen.getByRole("button", { name: "Rocket" }));
    expect(screen.queryByRole("dialog", { name: "选择图标" })).not.toBeInTheDocument();
    expect(iconButton()).toHaveTextContent("Rocket");
    expect(fakeBridge.calls).toEqual([]); // nothing is saved before the form is

    await user.click(saveButton());
    await vi.waitFor(() =>
      expect(fakeBridge.callsOf("CreateGroup")).toEqual([[{ name: "部署", icon: "Rocket" }]]),
    );
  });
});
