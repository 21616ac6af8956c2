import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { deferred } from "../../test/fakeBridge";
import { ConfirmDialog, type ConfirmDialogProps } from "./ConfirmDialog";
import { Dialog, DialogFrame } from "./DialogFrame";

function Controlled(props: Partial<ConfirmDialogProps> & { onChange?: (open: boolean) => void }) {
  const [open, setOpen] = useState(true);
  return (
    <ConfirmDialog
      title="删除分组“开发”？"
      description="该分组下的所有入口也会一并删除，此操作无法撤销。"
      onConfirm={() => undefined}
      {...props}
      open={open}
      onOpenChange={(next) => {
        props.onChange?.(next);
        setOpen(next);
      }}
    />
  );
}

describe("ConfirmDialog", () => {
  it("is named and described by its texts and labels its danger button 删除 by default", () => {
    render(<Controlled />);
    const dialog = screen.getByRole("dialog", {
      name: "删除分组“开发”？",
      description: "该分组下的所有入口也会一并删除，此操作无法撤销。",
    });
    expect(dialog).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "删除" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "取消" })).toHaveFocus();
  });

  it.each([
    ["取消", (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "取消" }))],
    ["the close button", (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole("button", { name: "关闭" }))],
    ["Escape", (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Escape}")],
  ])("%s closes without confirming", async (_case, act) => {
    const onConfirm = vi.fn();
    const onChange = vi.fn();
    const user = userEvent.setup();
    render(<Controlled onConfirm={onConfirm} onChange={onChange} />);
    await act(user);
    expect(onChange.mock.calls).toEqual([[false]]);
    expect(onConfirm).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("closes only after onConfirm has finished", async () => {
    const action = deferred<void>();
    const onChange = vi.fn();
    const user = userEvent.setup();
    render(<Controlled confirmText="确定" onConfirm={() => action.promise} onChange={onChange} />);
    await user.click(screen.getByRole("button", { name: "确定" }));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(onChange).not.toHaveBeenCalled();
    action.resolve();
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(onChange.mock.calls).toEqual([[false]]);
  });

  it("stays open, showing nothing new, when onConfirm fails; confirming again works", async () => {
    const failure = deferred<void>();
    const onConfirm = vi.fn().mockReturnValueOnce(failure.promise).mockResolvedValueOnce(undefined);
    const onChange = vi.fn();
    const user = userEvent.setup();
    render(<Controlled onConfirm={onConfirm} onChange={onChange} />);
    const dialog = screen.getByRole("dialog");
    const text = dialog.textContent;
    await user.click(screen.getByRole("button", { name: "删除" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    failure.reject(new Error("分组不存在"));
    // The dialog awaited this promise before the test did, so its handler of
    // the rejection has run once the test's own has.
    await failure.promise.catch(() => undefined);
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(dialog.textContent).toBe(text);
    await user.click(screen.getByRole("button", { name: "删除" }));
    await vi.waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
    expect(onConfirm).toHaveBeenCalledTimes(2);
  });
});

describe("DialogFrame", () => {
  function Stacked() {
    const [outer, setOuter] = useState(true);
    const [inner, setInner] = useState(false);
    return (
      <Dialog open={outer} onOpenChange={setOuter}>
        <DialogFrame title="编辑入口">
          <input aria-label="名称" autoFocus />
          <button type="button" onClick={() => setInner(true)}>
            选择图标
          </button>
          <Dialog open={inner} onOpenChange={setInner}>
            <DialogFrame title="选择图标" description="选择 Lucide 图标、Emoji，或者使用本地图片作为图标。">
              <input aria-label="搜索" />
            </DialogFrame>
          </Dialog>
        </DialogFrame>
      </Dialog>
    );
  }

  it("focuses the marked field; Escape in a stacked dialog closes only the top one", async () => {
    const user = userEvent.setup();
    render(<Stacked />);
    expect(screen.getByRole("textbox", { name: "名称" })).toHaveFocus();

    await user.click(screen.getByRole("button", { name: "选择图标" }));
    expect(screen.getByRole("dialog", { name: "选择图标" })).toBeInTheDocument();
    expect(screen.getByRole("textbox", { name: "搜索" })).toHaveFocus();

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "选择图标" })).not.toBeInTheDocument();
    expect(screen.getByRole("dialog", { name: "编辑入口" })).toBeInTheDocument();

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});
