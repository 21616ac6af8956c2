import { defineConfig } from "vitest/config";

// The shell's event queue checked against the page's own log text. Needs the
// queue's probe program, built with the C++ tests; ctest runs this with
// TALVANE_EVENT_QUEUE_PROBE set (shell_event_queue_page_equivalence).
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/*.queue-equivalence.ts"],
    // Each case moves megabytes through a program that may be a debug or
    // sanitizer build.
    testTimeout: 300_000,
  },
});
