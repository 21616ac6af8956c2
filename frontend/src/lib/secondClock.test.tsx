import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ElapsedTime } from "../components/ui/ElapsedTime";
import { elapsedText, secondClockRunning } from "./secondClock";

const setVisibility = (state: "visible" | "hidden") => {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
};

describe("elapsedText", () => {
  it.each([
    [0, "0:00"],
    [999, "0:00"],
    [7_000, "0:07"],
    [754_000, "12:34"],
    [3_723_000, "1:02:03"],
    [-5_000, "0:00"],
  ])("%d ms reads %s", (ms, text) => {
    expect(elapsedText(ms)).toBe(text);
  });
});

describe("the shared second clock", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-03-02T10:00:42.500Z"));
  });
  afterEach(() => {
    setVisibility("visible");
    vi.useRealTimers();
  });

  const texts = (container: HTMLElement) => [...container.querySelectorAll("[data-elapsed]")].map((e) => e.textContent);

  it("drives every counter from one timer and changes only their text nodes", () => {
    expect(secondClockRunning()).toBe(false);
    const { container, unmount } = render(
      <>
        <ElapsedTime since="2025-03-02T10:00:00Z" />
        <ElapsedTime since="2025-03-02T09:59:00Z" />
        <ElapsedTime since="2025-03-02T08:58:00Z" />
      </>,
    );
    expect(texts(container)).toEqual(["0:42", "1:42", "1:02:42"]);
    expect(vi.getTimerCount()).toBe(1);
    // Each in a box of its own size that keeps its layout to itself.
    const boxes = [...container.querySelectorAll<HTMLElement>("[data-elapsed]")];
    expect(boxes.map((box) => box.style.width)).toEqual(["4ch", "4ch", "7ch"]);
    expect(boxes.every((box) => box.classList.contains("[contain:strict]"))).toBe(true);
    const nodes = [...container.querySelectorAll("[data-elapsed]")].map((e) => [e, e.firstChild]);

    act(() => vi.advanceTimersByTime(600));
    expect(texts(container)).toEqual(["0:43", "1:43", "1:02:43"]);
    act(() => vi.advanceTimersByTime(1000));
    expect(texts(container)).toEqual(["0:44", "1:44", "1:02:44"]);
    expect(vi.getTimerCount()).toBe(1);
    // The same elements and text nodes, with new text.
    expect([...container.querySelectorAll("[data-elapsed]")].map((e) => [e, e.firstChild])).toEqual(nodes);

    unmount();
    expect(secondClockRunning()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("changes the counters of one row in one frame, each row in a frame of its own", () => {
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      return { top: Number(this.closest<HTMLElement>("[data-row]")?.dataset.row ?? 0) } as DOMRect;
    });
    try {
      const { container } = render(
        <>
          <div data-row="100">
            <ElapsedTime since="2025-03-02T10:00:00Z" />
            <ElapsedTime since="2025-03-02T09:59:00Z" />
          </div>
          <div data-row="300">
            <ElapsedTime since="2025-03-02T10:00:00Z" />
          </div>
        </>,
      );
      expect(texts(container)).toEqual(["0:42", "1:42", "0:42"]);
      act(() => vi.advanceTimersByTime(505));
      expect(texts(container)).toEqual(["0:43", "1:43", "0:42"]);
      act(() => vi.advanceTimersByTime(50));
      expect(texts(container)).toEqual(["0:43", "1:43", "0:43"]);
    } finally {
      rect.mockRestore();
    }
  });

  it("stops while the page is hidden and shows the current time when it is seen again", () => {
    const { container } = render(<ElapsedTime since="2025-03-02T10:00:00Z" />);
    expect(texts(container)).toEqual(["0:42"]);
    act(() => setVisibility("hidden"));
    expect(secondClockRunning()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    act(() => vi.advanceTimersByTime(60_000));
    expect(texts(container)).toEqual(["0:42"]);

    act(() => setVisibility("visible"));
    expect(secondClockRunning()).toBe(true);
    expect(texts(container)).toEqual(["1:42"]);
    act(() => vi.advanceTimersByTime(1000));
    expect(texts(container)).toEqual(["1:43"]);
  });

  it("shows nothing for an unreadable start", () => {
    const { container } = render(<ElapsedTime since="" />);
    expect(container.innerHTML).toBe("");
    expect(secondClockRunning()).toBe(false);
  });
});
