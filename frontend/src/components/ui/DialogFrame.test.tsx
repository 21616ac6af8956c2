import { act, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, expect, it } from "vitest";
import { Dialog, DialogBody, DialogFrame } from "./DialogFrame";

// The body's box is 525 px tall; its content as tall as the test says.
let content = 525;
const geometry: [string, PropertyDescriptor][] = [
  ["scrollHeight", { configurable: true, get: () => content }],
  ["clientHeight", { configurable: true, get: () => 525 }],
];
for (const [name, descriptor] of geometry) Object.defineProperty(HTMLElement.prototype, name, descriptor);
afterEach(() => {
  content = 525;
});

let addLine: () => void = () => undefined;
function Editor() {
  const [lines, setLines] = useState(["a"]);
  addLine = () => setLines((list) => [...list, "error"]);
  return (
    <Dialog open>
      <DialogFrame title="编辑">
        <DialogBody>
          {lines.map((line, index) => (
            <p key={index}>{line}</p>
          ))}
        </DialogBody>
      </DialogFrame>
    </Dialog>
  );
}

it("the body scrolls only when its content is taller by a whole pixel", async () => {
  render(<Editor />);
  const body = screen.getByRole("dialog").querySelector("[data-dialog-body]")!;
  expect(body).toHaveClass("overflow-y-hidden");
  content = 600;
  await act(async () => addLine());
  await waitFor(() => expect(body).toHaveClass("overflow-y-auto"));
});
