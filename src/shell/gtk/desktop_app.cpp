#include "shell/gtk/desktop_app.h"

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <glib-unix.h>

#include <fmt/format.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/app_id.h"
#include "core/json_text.h"
#include "core/texts.h"
#include "service/bridge_names.h"
#include "shell/gtk/app_window_gtk.h"
#include "shell/gtk/file_dialogs_gtk.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/page_events.h"
#include "shell/gtk/page_view.h"

namespace talvane {

namespace {

constexpr int kWidth = 1180;
constexpr int kHeight = 760;
constexpr int kMinWidth = 860;
constexpr int kMinHeight = 560;
constexpr const char* kPaletteOption = "palette";
constexpr const char* kShowLogOption = "show-log";
constexpr const char* kWindowCss = "window { background-color: #F6F7F9; }";

}  // namespace

class DesktopApp::Impl {
public:
    explicit Impl(DesktopAppOptions options);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Status run();
    void finish();
    // UI thread: closes the window (no question asked) and quits.
    void quit();

    // Must stay above bridge_, whose initialiser reads options_.callHandler: members are built in
    // declaration order.
    DesktopAppOptions options_;
    PageEventSink events_;
    GtkFileDialogs dialogs_;
    GtkAppWindow appWindow_;
    PageBridge bridge_;
    std::unique_ptr<PageView> page_;  // from activate on

    GtkApplication* app_ = nullptr;
    GtkWidget* window_ = nullptr;  // owned by GTK; null once destroyed
    bool quitting_ = false;        // UI thread: the window closes without asking

private:
    static gboolean onQuitSignal(gpointer self);
    static void onStartupSignal(GApplication* app, gpointer self);
    static void onActivate(GApplication* app, gpointer self);
    static int onCommandLine(GApplication* app, GApplicationCommandLine* commandLine,
                             gpointer self);
    static void onShutdownSignal(GApplication* app, gpointer self);
    static void onWindowDestroyed(GtkWidget* window, gpointer self);
    static gboolean onDeleteEvent(GtkWidget* window, GdkEvent* event, gpointer self);

    void createWindow();
    void beginShutdown();
    void openPalette();
    void showLastRun(std::int64_t entryId);
};

std::vector<std::pair<const char*, const char*>> DesktopApp::webProcessEnvironment() {
    // The script engine runs the page's code in its interpreter and baseline
    // compiler, without the optimising tiers (DFG, and FTL above it): the
    // page's code is short bursts of interface work that run as fast there,
    // and the optimising compilers' memory stayed in the web process (about
    // 14 MiB after start, more over a long streamed log).
    return {{"JSC_useDFGJIT", "0"}};
}

Result<std::unique_ptr<DesktopApp>> DesktopApp::create(DesktopAppOptions options) {
    // Unlike gtk_init, this returns FALSE when no display can be opened instead of ending the
    // process, so the caller gets an error it can report.
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return fail(ErrorKind::System, texts::kNoDisplay);
    }
    // The constructor is private, which std::make_unique cannot reach, hence the plain new.
    return std::unique_ptr<DesktopApp>(new DesktopApp(std::make_unique<Impl>(std::move(options))));
}

DesktopApp::DesktopApp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DesktopApp::~DesktopApp() = default;
EventSink& DesktopApp::events() {
    return impl_->events_;
}
FileDialogs& DesktopApp::dialogs() {
    return impl_->dialogs_;
}
AppWindow& DesktopApp::appWindow() {
    return impl_->appWindow_;
}
Status DesktopApp::run() {
    return impl_->run();
}
void DesktopApp::finish() {
    impl_->finish();
}
void DesktopApp::quit() {
    Impl* impl = impl_.get();
    // Posted sources still run after the main loop (finish drains them);
    // the application outlives them.
    postToMainThread([impl] { impl->quit(); });
}

DesktopApp::Impl::Impl(DesktopAppOptions options)
    : options_(std::move(options)), bridge_(options_.callHandler, [this] {
          if (page_) page_->pageReady();
      }) {
    bridge_.setReplyGate(
        [this](std::function<void()> reply) { events_.afterPendingEvents(std::move(reply)); });
    dialogs_.onDialogShown([this](bool shown) { appWindow_.dialogShown(shown); });
    g_set_prgname("talvane");
    g_set_application_name(kAppName);
    // One application per id: a second start hands its command line to the
    // first, which raises its window.
    const std::string id = options_.applicationId.empty() ? kAppId : options_.applicationId;
    app_ = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    g_application_add_main_option(G_APPLICATION(app_), kPaletteOption, 0, G_OPTION_FLAG_NONE,
                                  G_OPTION_ARG_NONE, "Open the quick-run palette", nullptr);
    g_application_add_main_option(G_APPLICATION(app_), kShowLogOption, 0, G_OPTION_FLAG_NONE,
                                  G_OPTION_ARG_INT64, "Show the last run of an entry", "ID");
    g_signal_connect(app_, "startup", G_CALLBACK(onStartupSignal), this);
    g_signal_connect(app_, "activate", G_CALLBACK(onActivate), this);
    g_signal_connect(app_, "command-line", G_CALLBACK(onCommandLine), this);
    g_signal_connect(app_, "shutdown", G_CALLBACK(onShutdownSignal), this);
}

DesktopApp::Impl::~Impl() {
    // The order matters: appWindow_ lets go of the window before it is destroyed, and the window
    // is destroyed while page_ still exists, because its destroy handler reaches page_ through
    // beginShutdown().
    appWindow_.attach(nullptr);
    if (window_ != nullptr) gtk_widget_destroy(window_);
    page_.reset();
    g_object_unref(app_);
}

Status DesktopApp::Impl::run() {
    // SIGTERM, SIGHUP (the session ends) and SIGINT close the window like the
    // user would, so the caller's clean-up runs and the process exits 0.
    std::vector<guint> signalSources;
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        signalSources.push_back(g_unix_signal_add(signal, onQuitSignal, this));
    }
    // The options go to the application that runs: this one, or the one
    // already running for the id.
    std::string program = "talvane";
    std::string palette = std::string("--") + kPaletteOption;
    std::vector<char*> argv{program.data()};
    if (options_.openPalette) argv.push_back(palette.data());
    std::string showLog = fmt::format("--{}={}", kShowLogOption, options_.showLastRunOf);
    if (options_.showLastRunOf > 0) argv.push_back(showLog.data());
    argv.push_back(nullptr);
    const int status =
        g_application_run(G_APPLICATION(app_), static_cast<int>(argv.size()) - 1, argv.data());
    for (const guint source : signalSources) g_source_remove(source);
    beginShutdown();
    events_.close();
    dialogs_.shutdown();
    if (status != 0) return fail(ErrorKind::System, fmt::format(texts::kAppExited, status));
    return ok();
}

void DesktopApp::Impl::finish() {
    // Join first, drain second: a call that ends posts its reply to the main context, and only the
    // drain after the last join is sure to run those tasks and release the references they hold.
    bridge_.waitForCalls();
    drainMainContext();
}

// Can be reached several times in one life: from the window's destroy handler, from the shutdown
// signal and from run().
void DesktopApp::Impl::beginShutdown() {
    bridge_.beginShutdown();
    if (page_) page_->stopReloading();
}

gboolean DesktopApp::Impl::onQuitSignal(gpointer self) {
    // No question: the runs are stopped and recorded by the caller's clean-up.
    static_cast<Impl*>(self)->quit();
    return G_SOURCE_CONTINUE;
}

void DesktopApp::Impl::quit() {
    quitting_ = true;
    if (window_ != nullptr) gtk_widget_destroy(window_);
    g_application_quit(G_APPLICATION(app_));
}

gboolean DesktopApp::Impl::onDeleteEvent(GtkWidget* /*window*/, GdkEvent* /*event*/,
                                         gpointer self) {
    auto* me = static_cast<Impl*>(self);
    if (me->quitting_ || !me->events_.listening() || !me->options_.runsToStop) return FALSE;
    const std::vector<std::string> names = me->options_.runsToStop();
    if (names.empty()) return FALSE;
    // The page asks; the window stays until it answers with quit().
    std::string data = "[";
    for (const std::string& name : names) {
        if (data.size() > 1) data += ',';
        appendJsonString(data, name);
    }
    data += ']';
    me->events_.emit(std::string(bridge::kConfirmQuitEvent), std::move(data));
    return TRUE;
}

// Emitted only in the process that owns the application id, before its first activation, so the
// onStartup hook runs before a window exists.
void DesktopApp::Impl::onStartupSignal(GApplication* /*app*/, gpointer self) {
    auto* me = static_cast<Impl*>(self);
    // GTK is initialised by now. The window's class and icon name are the
    // application id, so the desktop matches the window to its desktop file.
    gdk_set_program_class(kAppId);
    gtk_window_set_default_icon_name(kAppId);
    if (me->options_.onStartup) me->options_.onStartup();
}

void DesktopApp::Impl::onShutdownSignal(GApplication* /*app*/, gpointer self) {
    auto* me = static_cast<Impl*>(self);
    // Calls are refused before the hook runs, so the service is not handed new ones while it shuts
    // down.
    me->beginShutdown();
    if (me->options_.onShutdown) me->options_.onShutdown();
}

// Runs on every activation, including those caused by later starts; only one that finds no window
// creates it.
void DesktopApp::Impl::onActivate(GApplication* /*app*/, gpointer self) {
    auto* me = static_cast<Impl*>(self);
    if (me->window_ != nullptr) {
        gtk_window_present(GTK_WINDOW(me->window_));
        return;
    }
    me->createWindow();
    me->appWindow_.started();
}

int DesktopApp::Impl::onCommandLine(GApplication* app, GApplicationCommandLine* commandLine,
                                    gpointer self) {
    auto* me = static_cast<Impl*>(self);
    g_application_activate(app);
    GVariantDict* options = g_application_command_line_get_options_dict(commandLine);
    if (g_variant_dict_contains(options, kPaletteOption) != FALSE) me->openPalette();
    gint64 entryId = 0;
    if (g_variant_dict_lookup(options, kShowLogOption, "x", &entryId) != FALSE && entryId > 0) {
        me->showLastRun(entryId);
    }
    return 0;
}

void DesktopApp::Impl::openPalette() {
    // Held until the page listens, so a window that is still starting opens
    // the palette once it shows.
    events_.emit(std::string(bridge::kOpenPaletteEvent), "null");
}

void DesktopApp::Impl::showLastRun(std::int64_t entryId) {
    // Held until the page listens, like the palette's.
    events_.emit(std::string(bridge::kShowLastRunEvent), std::to_string(entryId));
}

void DesktopApp::Impl::onWindowDestroyed(GtkWidget* /*window*/, gpointer self) {
    auto* me = static_cast<Impl*>(self);
    // Closing the window quits the application: calls from now on are refused.
    me->beginShutdown();
    // The null checks in the destructor, onQuitSignal and onClose depend on this to avoid
    // destroying the window twice.
    me->window_ = nullptr;
}

void DesktopApp::Impl::createWindow() {
    PageViewOptions pageOptions;
    pageOptions.dataDir = options_.dataDir;
    pageOptions.bundleRoot = options_.bundleRoot;
    pageOptions.automation = options_.automation;
    pageOptions.onClose = [this] {
        if (window_ != nullptr) gtk_widget_destroy(window_);
    };
    page_ = std::make_unique<PageView>(std::move(pageOptions), bridge_, events_);

    window_ = gtk_application_window_new(app_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, kAppName);
    gtk_window_set_default_size(window, kWidth, kHeight);
    GdkGeometry hints{};
    hints.min_width = kMinWidth;
    hints.min_height = kMinHeight;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kWindowCss, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    g_signal_connect(window_, "destroy", G_CALLBACK(onWindowDestroyed), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
    appWindow_.attach(window);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(page_->view()));
    page_->load();
    gtk_widget_show_all(window_);
}

}  // namespace talvane
