#pragma once

#include <functional>

#include <glib.h>

namespace talvane {

// Runs task later on the thread that runs the default main context (the UI
// thread), never inline, even when called from that thread. Safe from any
// thread. A task posted after the main loop ended runs when the remaining
// sources are drained (drainMainContext).
void postToMainThread(std::function<void()> task, int priority = G_PRIORITY_DEFAULT);

// UI thread, after the main loop ended: dispatches every source still pending
// on the default main context.
void drainMainContext();

}  // namespace talvane
