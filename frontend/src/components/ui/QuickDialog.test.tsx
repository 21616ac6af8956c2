import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { expect, it } from "vitest";
import { QuickDialog } from "./QuickDialog";

function Opener({ autoFocus = false }: { autoFocus?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        打开
      </button>
      <QuickDialog open={open} onOpenChange={setOpen} title="查找" description="输入后回车。">
        <input aria-label="甲" />
        <input aria-label="乙" autoFocus={autoFocus} />
      </QuickDialog>
    </>
  );
}

it("is a named modal dialog; focus goes in, Tab keeps it inside, Escape closes and hands focus back", async () => {
  const user = userEvent.setup();
  render(<Opener />);
  await user.click(screen.getByRole("button", { name: "打开" }));
  const dialog = screen.getByRole("dialog", { name: "查找" });
  expect(dialog).toHaveAttribute("aria-modal", "true");
  expect(dialog).toHaveAccessibleDescription("输入后回车。");
  const first = screen.getByRole("textbox", { name: "甲" });
  const close = screen.getByRole("button", { name: "关闭" });
  expect(first).toHaveFocus();
  // What the style sheet draws the page beneath by while it is open.
  expect(document.documentElement).toHaveAttribute("data-quick-dialog");

  await user.tab();
  expect(screen.getByRole("textbox", { name: "乙" })).toHaveFocus();
  await user.tab();
  expect(close).toHaveFocus();
  await user.tab();
  expect(first).toHaveFocus();
  await user.tab({ shift: true });
  expect(close).toHaveFocus();

  await user.keyboard("{Escape}");
  expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  expect(screen.getByRole("button", { name: "打开" })).toHaveFocus();
  expect(document.documentElement).not.toHaveAttribute("data-quick-dialog");
});

it("an autoFocus field keeps the focus; the close button and a press on the backdrop close it", async () => {
  const user = userEvent.setup();
  render(<Opener autoFocus />);
  const opener = screen.getByRole("button", { name: "打开" });
  await user.click(opener);
  expect(screen.getByRole("textbox", { name: "乙" })).toHaveFocus();
  await user.click(screen.getByRole("button", { name: "关闭" }));
  expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  expect(opener).toHaveFocus();

  await user.click(opener);
  const backdrop = screen.getByRole("dialog").previousElementSibling!;
  fireEvent.mouseDown(backdrop);
  expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  expect(opener).toHaveFocus();
});
