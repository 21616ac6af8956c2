#include "shell/gtk/main_thread.h"

#include <utility>

namespace talvane {

namespace {

gboolean runTask(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteTask(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void postToMainThread(std::function<void()> task, int priority) {
    // An idle source rather than g_main_context_invoke: invoke runs the task
    // inline on the calling thread when nobody owns the context (after the
    // main loop ended), which would touch the toolkit off the UI thread.
    auto* owned = new std::function<void()>(std::move(task));
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, priority);
    g_source_set_callback(source, runTask, owned, deleteTask);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

void drainMainContext() {
    // Bounded, in case some source keeps itself ready for ever.
    for (int i = 0; i < 100000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

}  // namespace talvane
