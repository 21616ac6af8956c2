import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveDot } from "../components/ui/LiveDot";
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
    [...container.querySelectorAll<HTMLElement>("[data-live]")].map((dot) => [
      dot.getAttribute("data-live"),
      dot.style.backgroundColor,
    ]);

  it("changes every dot once a second from one timer, changing only their colour", () => {
    expect(secondClockRunning()).toBe(false);
    const { container, unmount } = render(
      <>
        <LiveDot />
        <LiveDot />
      </>,
    );
    const dots = [...container.querySelectorAll("[data-live]")];
    const states = () => steps(container).map(([live]) => live);
    // 42 s: an even second, full.
    expect(states()).toEqual(["full", "full"]);
    expect(steps(container)[0]![1]).toBe("currentcolor");
    expect(vi.getTimerCount()).toBe(1);

    act(() => vi.advanceTimersByTime(600));
    expect(states()).toEqual(["faint", "faint"]);
    expect(steps(container)[0]![1]).not.toBe("currentcolor");
    act(() => vi.advanceTimersByTime(1000));
    expect(states()).toEqual(["full", "full"]);
    expect(vi.getTimerCount()).toBe(1);
    expect([...container.querySelectorAll("[data-live]")]).toEqual(dots);

    unmount();
    expect(secondClockRunning()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("stops while the page is hidden and shows the current time when it is seen again", () => {
    const { container } = render(<LiveDot />);
    expect(steps(container)[0]![0]).toBe("full");
    act(() => setVisibility("hidden"));
    expect(secondClockRunning()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    act(() => vi.advanceTimersByTime(3000));
    expect(steps(container)[0]![0]).toBe("full");

    act(() => setVisibility("visible"));
    expect(secondClockRunning()).toBe(true);
    expect(steps(container)[0]![0]).toBe("faint");
    act(() => vi.advanceTimersByTime(1000));
    expect(steps(container)[0]![0]).toBe("full");
  });
});
