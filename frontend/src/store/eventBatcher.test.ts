import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { pacedFrames } from "./eventBatcher";

describe("pacedFrames", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("runs the first callback at the next frame and the next ones no sooner than the gap after it", () => {
    let now = 0;
    const schedule = pacedFrames(100, () => now);
    const ran: number[] = [];
    const step = (ms: number) => {
      now += ms;
      vi.advanceTimersByTime(ms);
    };

    schedule(() => ran.push(now));
    expect(ran).toEqual([]);
    step(16);
    expect(ran).toEqual([16]);

    schedule(() => ran.push(now));
    step(80);
    expect(ran).toEqual([16]);
    step(40);
    expect(ran).toHaveLength(2);
    expect(ran[1]).toBeGreaterThanOrEqual(116);

    // After a pause longer than the gap: the next frame again.
    step(500);
    const before = now;
    schedule(() => ran.push(now));
    step(16);
    expect(ran[2]).toBe(before + 16);
  });

  it("runs nothing once cancelled, while waiting for the gap or for the frame", () => {
    let now = 0;
    const schedule = pacedFrames(100, () => now);
    const callback = vi.fn();
    schedule(() => undefined);
    now += 16;
    vi.advanceTimersByTime(16);

    schedule(callback)();
    const cancelAtFrame = schedule(callback);
    now += 100;
    vi.advanceTimersByTime(100);
    cancelAtFrame();
    now += 200;
    vi.advanceTimersByTime(200);
    expect(callback).not.toHaveBeenCalled();
  });
});
