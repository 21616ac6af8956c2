import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ToggleSwitch } from "./ToggleSwitch";

function Controlled({ initial, onChange }: { initial: boolean; onChange: (checked: boolean) => void }) {
  const [checked, setChecked] = useState(initial);
  return (
    <ToggleSwitch
      aria-label="在终端中显示"
      checked={checked}
      onCheckedChange={(next) => {
        onChange(next);
        setChecked(next);
      }}
    />
  );
}

describe("ToggleSwitch", () => {
  it.each([
    { initial: false, press: "click" },
    { initial: true, press: "click" },
    { initial: false, press: "{ }" },
    { initial: true, press: "{Enter}" },
  ])("from $initial, $press flips it and reports the new state", async ({ initial, press }) => {
    const onChange = vi.fn();
    const user = userEvent.setup();
    render(<Controlled initial={initial} onChange={onChange} />);
    const control = screen.getByRole("switch", { name: "在终端中显示" });
    expect(control).toHaveAttribute("aria-checked", String(initial));
    if (press === "click") await user.click(control);
    else {
      control.focus();
      await user.keyboard(press);
    }
    expect(onChange.mock.calls).toEqual([[!initial]]);
    expect(control).toHaveAttribute("aria-checked", String(!initial));
  });
});
