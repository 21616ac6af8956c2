import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TurningLoader } from "../components/ui/TurningLoader";
import { secondClockRunning } from "./secondClock";

const setVisibility = (state: "visible" | "hidden") => {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
};

describe("the shared second clock", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-03-02T10:00:42.500Z"));
  });
  afterEach(() => {
    setVisibility("visible");
    vi.useRealTimers();
  });

  const steps = (container: HTMLElement) =>
    [...container.querySelectorAll("svg")].map((svg) => [svg.getAttribute("data-step"), svg.style.transform]);

  it("turns every glyph a step each second from one timer, changing only their transform", () => {
    expect(secondClockRunning()).toBe(false);
    const { container, unmount } = render(
      <>
        <TurningLoader />
        <TurningLoader />
      </>,
    );
    // 42 s into the minute: step 42 % 8 = 2.
    expect(steps(container)).toEqual([
      ["2", "rotate(90deg)"],
      ["2", "rotate(90deg)"],
    ]);
    expect(vi.getTimerCount()).toBe(1);
    const glyphs = [...container.querySelectorAll("svg")];

    act(() => vi.advanceTimersByTime(600));
    expect(steps(container)).toEqual([
      ["3", "rotate(135deg)"],
      ["3", "rotate(135deg)"],
    ]);
    act(() => vi.advanceTimersByTime(5000));
    expect(steps(container)[0]).toEqual(["0", "rotate(0deg)"]);
    expect(vi.getTimerCount()).toBe(1);
    expect([...container.querySelectorAll("svg")]).toEqual(glyphs);

    unmount();
    expect(secondClockRunning()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stops while the page is hidden and shows the current time when it is seen again", () => {
    const { container } = render(<TurningLoader />);
    expect(steps(container)[0]![0]).toBe("2");
    act(() => setVisibility("hidden"));
    expect(secondClockRunning()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    act(() => vi.advanceTimersByTime(3000));
    expect(steps(container)[0]![0]).toBe("2");

    act(() => setVisibility("visible"));
    expect(secondClockRunning()).toBe(true);
    expect(steps(container)[0]![0]).toBe("5");
    act(() => vi.advanceTimersByTime(1000));
    expect(steps(container)[0]![0]).toBe("6");
  });
});
