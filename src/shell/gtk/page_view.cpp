#include "shell/gtk/page_view.h"

#include <string>
#include <utility>

#include "shell/gtk/page_resources.h"
#include "shell/page/page_paths.h"

namespace talvane {

namespace {

// GdkRGBA channels run from 0 to 1, hence the divisions. The view shows this colour until the page
// has painted its own.
constexpr GdkRGBA kBackground{246.0 / 255.0, 247.0 / 255.0, 249.0 / 255.0, 1.0};
// A page that takes the web process down this often before it ever says it
// is ready is not loaded again.
constexpr int kMaxCrashReloads = 5;

// Tells the page, before its first paint, which desktop it runs on: the page
// keeps room for window buttons drawn over it only on a macOS shell.
constexpr const char* kPlatformMarkerScript =
    "document.documentElement.setAttribute('data-platform', 'linux');";

// Document start means that the root element exists but nothing after it has been parsed, so
// styles that depend on the attribute apply from the first paint. The manager keeps its own
// reference to the script.
void addPlatformMarker(WebKitUserContentManager* manager) {
    WebKitUserScript* script =
        webkit_user_script_new(kPlatformMarkerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// The web process's memory. WebKit gives memory back (its caches; with the
// strict policy also the script heap's unused code, and a full collection)
// when the process's private anonymous memory passes a share of this limit,
// looked at every poll interval. Its default limit follows the machine's
// memory, up to 3 GiB, so a page streaming a log for hours grew by hundreds
// of MiB before anything was given back. The page holds about 36 MiB of
// anonymous memory at rest (500 entries), so the conservative share (a
// third: 100 MiB) is never reached by a window at rest. The process is never
// killed for it.
constexpr unsigned kWebMemoryLimitMiB = 300;
constexpr double kWebMemoryConservativeShare = 0.33;
constexpr double kWebMemoryStrictShare = 0.5;
constexpr double kWebMemoryPollSeconds = 5;

WebKitWebContext* newWebContext(WebKitWebsiteDataManager* dataManager) {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebMemoryLimitMiB);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure,
                                                               kWebMemoryConservativeShare);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, kWebMemoryStrictShare);
    webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
    webkit_memory_pressure_settings_set_poll_interval(pressure, kWebMemoryPollSeconds);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT,              //
                                                    "website-data-manager", dataManager,  //
                                                    "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    return context;
}

// A dataDir of "/x" gives "/x/webkit/data" and "/x/webkit/cache". The manager copies both strings,
// so they can be freed at once. The caller owns the returned object.
WebKitWebsiteDataManager* newDataManager(const std::string& dataDir) {
    if (dataDir.empty()) return webkit_website_data_manager_new_ephemeral();
    gchar* data = g_build_filename(dataDir.c_str(), "webkit", "data", nullptr);
    gchar* cache = g_build_filename(dataDir.c_str(), "webkit", "cache", nullptr);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data, "base-cache-directory", cache, nullptr);
    g_free(data);
    g_free(cache);
    return manager;
}

}  // namespace

bool keepEditingItems(WebKitContextMenu* menu, bool editable, bool selection) {
    const auto kept = [&](WebKitContextMenuAction action) {
        switch (action) {
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
                return editable || selection;
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
                return editable;
            default:
                return false;  // navigation, reload, separators, everything else
        }
    };
    // The menu owns its list; removing changes it.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    bool selectAll = false;
    for (GList* it = items; it != nullptr; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
        if (kept(action)) {
            selectAll = selectAll || action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
        } else {
            webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    // The engine offers copy alone on selected text.
    if (!selectAll && (editable || selection)) {
        webkit_context_menu_append(menu, webkit_context_menu_item_new_from_stock_action(
                                             WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL));
    }
    return webkit_context_menu_get_n_items(menu) > 0;
}

PageView::PageView(PageViewOptions options, PageBridge& bridge, PageEventSink& events)
    : options_(std::move(options)), events_(events) {
    WebKitWebsiteDataManager* dataManager = newDataManager(options_.dataDir);
    context_ = newWebContext(dataManager);
    g_object_unref(dataManager);
    registerPageScheme(context_, options_.bundleRoot);
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(onAutomationStarted), this);
    }

    contentManager_ = webkit_user_content_manager_new();
    addPlatformMarker(contentManager_);
    bridge.attach(contentManager_);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                     //
                                         "web-context", context_,                  //
                                         "user-content-manager", contentManager_,  //
                                         "is-controlled-by-automation",
                                         options_.automation ? TRUE : FALSE, nullptr));
    g_object_ref_sink(view_);
    webkit_web_view_set_background_color(view_, &kBackground);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view_, "close", G_CALLBACK(onViewClose), this);
    events_.attach(view_);
}

// A pending reload holds a bare pointer to this object, so it is removed first. The signals are
// disconnected before the references are dropped because a container may keep the view alive after
// this object is gone.
PageView::~PageView() {
    if (reloadSource_ != 0) g_source_remove(reloadSource_);
    events_.attach(nullptr);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(view_);
    g_object_unref(contentManager_);
    g_object_unref(context_);
}

void PageView::load() {
    webkit_web_view_load_uri(view_, std::string(kPageStartUri).c_str());
}

// Only crashes without a ready page in between add up; a page that gets this far has all its
// reloads again.
void PageView::pageReady() {
    crashesSinceReady_ = 0;
    events_.pageReady();
}

// TRUE tells WebKit that the decision has been made here, FALSE leaves it to the default handling.
// A navigation without an address is refused like one to a foreign origin.
gboolean PageView::onDecidePolicy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer /*self*/) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri != nullptr && isPageUri(uri)) return FALSE;  // WebKit's default: go
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // The window shows only the page: no second window, no other origin.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

// This comes for the first load and for every reload. pageGone also releases the replies held back
// behind undelivered events, which need not wait for the old document any more.
void PageView::onLoadChanged(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer self) {
    // A new document: its runtime says ready again once it listens.
    if (event == WEBKIT_LOAD_STARTED) static_cast<PageView*>(self)->events_.pageGone();
}

gboolean PageView::onContextMenu(WebKitWebView* /*view*/, WebKitContextMenu* menu,
                                 GdkEvent* /*event*/, WebKitHitTestResult* hit, gpointer /*self*/) {
    // The engine's Reload would take every running entry off the page.
    const bool left = keepEditingItems(menu, webkit_hit_test_result_context_is_editable(hit),
                                       webkit_hit_test_result_context_is_selection(hit));
    return left ? FALSE : TRUE;  // TRUE: no menu at all
}

void PageView::onWebProcessTerminated(WebKitWebView* /*view*/,
                                      WebKitWebProcessTerminationReason /*reason*/, gpointer self) {
    auto* me = static_cast<PageView*>(self);
    me->events_.pageGone();
    // The order of the tests matters: a crash is counted only when a reload would follow. Crashes
    // 1 to 5 each schedule one; the sixth makes the count 6, above the limit, and the view stays
    // as it is. pageGone has run before this in every case, so replies do not wait for a dead
    // page.
    if (me->stopped_ || me->reloadSource_ != 0 || ++me->crashesSinceReady_ > kMaxCrashReloads) {
        return;
    }
    // Runs in the service go on; the reloaded page asks for the state again.
    me->reloadSource_ = g_idle_add(reloadNow, me);
}

// The id is cleared first because returning G_SOURCE_REMOVE ends the source: a stale id would
// block later reloads and make the destructor remove a source that no longer exists. stopped_ is
// tested again, as stopReloading may have been called since the reload was scheduled.
gboolean PageView::reloadNow(gpointer self) {
    auto* me = static_cast<PageView*>(self);
    me->reloadSource_ = 0;
    if (!me->stopped_) webkit_web_view_reload(me->view_);
    return G_SOURCE_REMOVE;
}

void PageView::onViewClose(WebKitWebView* /*view*/, gpointer self) {
    auto* me = static_cast<PageView*>(self);
    if (me->options_.onClose) me->options_.onClose();
}

// The driver compares the requested browser name and version with this information, so it has to
// be set while this signal is being handled. The session keeps its own reference to it.
void PageView::onAutomationStarted(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                   gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, kAppName);
    webkit_application_info_set_version(info, TALVANE_VERSION_MAJOR, TALVANE_VERSION_MINOR,
                                        TALVANE_VERSION_PATCH);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), self);
}

// A session is given the existing view instead of a second one. WebKit requires a view constructed
// as controlled by automation, which the same option ensures in the constructor.
WebKitWebView* PageView::onCreateWebView(WebKitAutomationSession* /*session*/, gpointer self) {
    return static_cast<PageView*>(self)->view_;
}

}  // namespace talvane
