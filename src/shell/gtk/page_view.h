#pragma once

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/gtk/page_bridge.h"
#include "shell/gtk/page_events.h"

namespace talvane {

// The application's name, as the window, GLib and the web view give it.
inline constexpr const char* kAppName = "Talvane";

struct PageViewOptions {
    // The web view's storage lives in "<dataDir>/webkit"; empty: nothing is
    // kept (tests).
    std::string dataDir;
    // Resource path of the page folder in a registered GResource bundle.
    std::string bundleRoot;
    // Let WebKitWebDriver drive the view (automation builds only).
    bool automation = false;
    // The page asked to close its view (automation sessions do).
    std::function<void()> onClose;
};

// What is left of the web engine's own context menu (its navigation, reload
// and every other item go): in a text field (editable) cut, copy, paste and
// select all; on selected text elsewhere (the log's, the only text the page
// lets one select) copy and select all; nothing anywhere else. Answers
// whether any item is left to show.
bool keepEditingItems(WebKitContextMenu* menu, bool editable, bool selection);

// The web view that shows the page: its own web context with the page's
// scheme and storage, the bridge and the event sink attached, navigation
// kept inside the page's origin, the engine's context menu cut down to
// editing (keepEditingItems), and a reload when the web process ends
// unexpectedly. UI thread only; bridge and events must outlive it.
class PageView {
public:
    PageView(PageViewOptions options, PageBridge& bridge, PageEventSink& events);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    // The view (floating reference sunk; owned by this object until a
    // container takes it, which keeps it alive as long as it lives).
    WebKitWebView* view() const { return view_; }

    // Loads the page's start address.
    void load();
    // From now on no reloads (shut-down).
    void stopReloading() { stopped_ = true; }
    // The page's runtime said it is ready.
    void pageReady();

private:
    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean onContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event,
                                  WebKitHitTestResult* hit, gpointer self);
    static void onWebProcessTerminated(WebKitWebView* view,
                                       WebKitWebProcessTerminationReason reason, gpointer self);
    static void onViewClose(WebKitWebView* view, gpointer self);
    static void onAutomationStarted(WebKitWebContext* context, WebKitAutomationSession* session,
                                    gpointer self);
    static WebKitWebView* onCreateWebView(WebKitAutomationSession* session, gpointer self);
    static gboolean reloadNow(gpointer self);

    PageViewOptions options_;
    PageEventSink& events_;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* contentManager_ = nullptr;
    WebKitWebView* view_ = nullptr;
    guint reloadSource_ = 0;
    int crashesSinceReady_ = 0;
    bool stopped_ = false;
};

}  // namespace talvane
