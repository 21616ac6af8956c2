// The page in a real web view: resources through the page scheme, the
// bridge, events, navigation limits and the reload after a web process crash.
// Needs an X display (run through with_xvfb.sh).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/page_events.h"
#include "shell/gtk/page_view.h"
#include "support/main_loop.h"

extern "C" {
#include "page_fixture_bundle.h"
}

namespace talvane {
namespace {

using nlohmann::json;

// Drives a PageView in a real GTK window and judges it from inside: scripts run in the page return
// JSON, which the tests compare with what they expect. The fixture joins the view to a PageBridge,
// whose calls land in serve(), and to a PageEventSink, whose events the page gathers in
// window.received. A test body starts only after the page has reported ready through the bridge,
// which raises readyCount_ and calls pageReady(). Calls run off the main thread, so the gate they
// share has its own mutex. The context menu test at the end needs no page and feeds hand-built
// menus to keepEditingItems().
constexpr const char* kBundleRoot = "/talvane/test/page";

// Ids of the fake service's methods.
enum Method : int { kEcho = 1, kFail = 2, kWaitForGate = 3, kOpenGate = 4, kEmit = 5 };

using testing::waitFor;

// SetUp builds the parts in dependency order and TearDown takes them down in an order that lets
// blocked calls finish first. Since SetUp and TearDown run around each test, no page, queue or
// gate state carries over between tests.
class PageViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        // Makes the bundle under kBundleRoot available to GResource lookups. Registration holds
        // for the whole process, so once per suite is enough, but it has to come before the first
        // load().
        page_fixture_register_resource();
    }

    void SetUp() override {
        // The ready callback uses page_, which is still null here. That works because no page can
        // report ready before page_->load() runs at the end of SetUp.
        bridge_ = std::make_unique<PageBridge>(
            [this](std::string_view message) { return serve(message); },
            [this] {
                // Counts every ready report, so a reload shows as a higher number: 1 after SetUp,
                // 2 once a replaced web process has loaded the page again.
                ++readyCount_;
                page_->pageReady();
            });
        // The queue holds 64u << 10 = 65536 bytes and a batch 16u << 10 = 16384 bytes. The event
        // test relies on both being small next to the roughly 1 MB it sends.
        events_ = std::make_unique<PageEventSink>(EventQueue::Limits{64u << 10, 16u << 10});
        PageViewOptions options;
        options.bundleRoot = kBundleRoot;
        page_ = std::make_unique<PageView>(options, *bridge_, *events_);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(page_->view()));
        gtk_widget_show_all(window_);
        // Emitted before the page exists: held until its runtime is ready.
        for (int i = 0; i < 3; ++i) events_->emit("early", json{{"i", i}}.dump());
        // Comes after the three "early" events, so these are queued before any document exists and
        // must turn up as the first three entries of window.received.
        page_->load();
        // If the page never reports ready, this fatal failure skips the test body, yet TearDown
        // still runs; by now every object it touches has been created.
        ASSERT_TRUE(waitFor([this] { return readyCount_ >= 1; }));
    }

    // The order matters. The gate opens first, because a call parked in kWaitForGate would
    // otherwise keep waitForCalls() from ever returning. Reloading is stopped before the view goes
    // away, and the sink is closed before the wait because a kEmit call may still be waiting in
    // emit() for room in the queue.
    void TearDown() override {
        {
            // The flag changes under the mutex so that a waiter which has just found the gate
            // shut, but is not asleep yet, cannot miss the notification that follows.
            std::lock_guard lock(gateMutex_);
            gateOpen_ = true;
        }
        gate_.notify_all();
        page_->stopReloading();
        bridge_->beginShutdown();
        events_->close();
        bridge_->waitForCalls();
        gtk_widget_destroy(window_);
        page_.reset();
        // Runs what the destroyed window and view left pending on the main context while bridge_
        // and events_ still exist, so it does not spill into the next test.
        drainMainContext();
    }

    // The fake service: runs on the bridge's call threads.
    Result<std::string> serve(std::string_view message) {
        // With the last argument false, a parse error gives a discarded value instead of an
        // exception. That value is not an object, so malformed text leaves through the same
        // Invalid answer as a plain string such as "hello".
        const json call = json::parse(message, nullptr, false);
        if (!call.is_object() || !call.contains("id"))
            return fail(ErrorKind::Invalid, "参数格式不正确: 消息不是对象");
        // A call without args counts as one with an empty list. kFail and kEmit read args.at(0),
        // which throws on an empty array, so their callers must pass a string and an integer
        // respectively.
        const json args = call.value("args", json::array());
        switch (call["id"].get<int>()) {
            case kEcho:
                // The non-ASCII text shows whether UTF-8 survives the way back to the page; the
                // echoed args show the same for the way in.
                return json{{"args", args}, {"text", "中文 ✓"}}.dump();
            case kFail:
                return fail(ErrorKind::Storage, "无法完成：" + args.at(0).get<std::string>());
            case kWaitForGate: {
                // wait() releases this lock while it sleeps, which lets kOpenGate take the mutex.
                // The predicate is tested before sleeping, so a gate that is already open lets the
                // call through at once, whichever call arrives first.
                std::unique_lock lock(gateMutex_);
                gate_.wait(lock, [this] { return gateOpen_; });
                // Answers are JSON text, so a string needs quotes of its own: "\"passed\"" reaches
                // the page as the string passed, and "null" below as null.
                return std::string("\"passed\"");
            }
            case kOpenGate: {
                {
                    // The inner scope gives up the mutex before notify_all(), so a woken waiter
                    // can take it straight away.
                    std::lock_guard lock(gateMutex_);
                    gateOpen_ = true;
                }
                gate_.notify_all();
                return std::string("null");
            }
            case kEmit: {
                // A fast writer on a worker thread, as a run's reader is.
                const int count = args.at(0).get<int>();
                // The padding brings each payload to 216 bytes for i = 0 and 219 for i = 3999, so
                // a few hundred events are enough to fill the queue.
                const std::string pad(200, 'x');
                for (int i = 0; i < count; ++i) {
                    events_->emit("execution:log", json{{"i", i}, {"pad", pad}}.dump());
                }
                // Returned once the last emit() has come back. It tells the page that the writer
                // is done, not that every event has been delivered.
                return std::to_string(count);
            }
            default:
                return fail(ErrorKind::NotFound,
                            "未知的方法: " + std::to_string(call["id"].get<int>()));
        }
    }

    // Runs an async function body in the page; answers its JSON result.
    json js(const std::string& body) { return testing::runPageScript(page_->view(), body); }

    // WebKit gives a null URI while nothing has been loaded; it becomes an empty string here
    // because std::string cannot be built from null.
    std::string uri() const {
        const char* text = webkit_web_view_get_uri(page_->view());
        return text != nullptr ? text : "";
    }

    // page_ is constructed with references to bridge_ and events_, so it is declared after them
    // and would be destroyed before them even without the explicit reset in TearDown.
    std::unique_ptr<PageBridge> bridge_;
    std::unique_ptr<PageEventSink> events_;
    std::unique_ptr<PageView> page_;
    // A top-level window belongs to GTK, so it is released with gtk_widget_destroy() and not by a
    // smart pointer.
    GtkWidget* window_ = nullptr;
    std::atomic<int> readyCount_{0};

    std::mutex gateMutex_;  // guards gateOpen_
    std::condition_variable gate_;
    bool gateOpen_ = false;
};

TEST_F(PageViewTest, ServesTheBundleWithContentTypesAndRefusesEverythingElse) {
    // fetch() resolves for a 404 too, so a refused path yields a status and headers like the
    // others and one script can collect them all. The body is read to the end to learn its real
    // size.
    const json answers = js(R"(
        const paths = ["/", "/index.html", "/assets/app.js", "/style.css", "/logo.png",
                       "/font.ttf", "/font.woff2", "/icon.svg", "/data.json", "/nested/file.txt",
                       "/missing.js", "/assets", "/nested/", "/%2e%2e/CMakeLists.txt",
                       "/assets/%2e%2e/index.html", "/assets%2fapp.js", "/..%5cindex.html"];
        const out = {};
        for (const p of paths) {
            const r = await fetch(p);
            const body = await r.arrayBuffer();
            out[p] = {status: r.status, type: r.headers.get("content-type"),
                      csp: r.headers.get("content-security-policy"), size: body.byteLength};
        }
        return out;
    )");
    // A null type means the content type is not checked, as -1 does for the size.
    struct Case {
        const char* path;
        int status;
        const char* type;
        int size;  // -1: not checked
    };
    // The escapes take different routes. "/%2e%2e/CMakeLists.txt" is folded to "/CMakeLists.txt",
    // which the bundle does not have. In "/assets%2fapp.js" the parser leaves %2f alone, so the
    // 200 shows that the path is decoded before the lookup. Folder names such as "/assets" answer
    // 404 and give no listing.
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8", 293},
        {"/index.html", 200, "text/html; charset=utf-8", 293},
        {"/assets/app.js", 200, "text/javascript; charset=utf-8", -1},
        {"/style.css", 200, "text/css; charset=utf-8", 30},
        {"/logo.png", 200, "image/png", 79},
        {"/font.ttf", 200, "font/ttf", 32},
        {"/font.woff2", 200, "font/woff2", 12},
        {"/icon.svg", 200, "image/svg+xml", 96},
        {"/data.json", 200, "application/json", 13},
        {"/nested/file.txt", 200, "text/plain; charset=utf-8", 12},
        {"/missing.js", 404, "text/plain; charset=utf-8", -1},
        {"/assets", 404, nullptr, -1},
        {"/nested/", 404, nullptr, -1},
        {"/%2e%2e/CMakeLists.txt", 404, nullptr, -1},
        // The URL parser folds an escaped dot segment before the request is made.
        {"/assets/%2e%2e/index.html", 200, "text/html; charset=utf-8", 293},
        {"/assets%2fapp.js", 200, "text/javascript; charset=utf-8", -1},
        {"/..%5cindex.html", 404, nullptr, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Reading a missing key with operator[] on a const json is undefined, so an absent path
        // has to end the test here.
        ASSERT_TRUE(answers.contains(c.path));
        const json& a = answers[c.path];
        EXPECT_EQ(a["status"], c.status);
        if (c.type != nullptr) {
            EXPECT_EQ(a["type"], c.type);
        }
        if (c.size >= 0) {
            EXPECT_EQ(a["size"], c.size);
        }
        // Checked for each case, so refused paths must carry the policy as well as the served
        // ones.
        EXPECT_EQ(a["csp"],
                  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                  "font-src 'self'");
    }

    // The document itself: module imports resolved, picture decoded, text as
    // UTF-8, and the policy in force (no eval, no foreign pictures).
    const json page = js(R"(
        const img = document.getElementById("logo");
        await img.decode();
        let evalBlocked = false;
        try { eval("1"); } catch (e) { evalBlocked = e instanceof EvalError; }
        return {marker: window.moduleMarker, width: img.naturalWidth, title: document.title,
                charset: document.characterSet, secure: window.isSecureContext, evalBlocked,
                origin: location.origin};
    )");
    EXPECT_EQ(page["marker"], "module imports resolve");
    // The script awaits img.decode() first, which rejects for a picture that cannot be decoded;
    // only then is naturalWidth the real width.
    EXPECT_EQ(page["width"], 3);
    EXPECT_EQ(page["title"], "页面测试");
    EXPECT_EQ(page["charset"], "UTF-8");
    EXPECT_EQ(page["secure"], true);
    // The policy names no script-src, so default-src 'self' governs scripts. It lacks
    // 'unsafe-eval', and eval() therefore throws an EvalError.
    EXPECT_EQ(page["evalBlocked"], true);
}

TEST_F(PageViewTest, BridgeResolvesWithResultsAndRejectsWithTheServiceText) {
    // settle() turns either outcome into data, {value} or {error}, so a rejected call does not end
    // the script and all the answers come back together.
    const json answers = js(R"(
        const h = window.webkit.messageHandlers.talvane;
        const settle = (p) => p.then((value) => ({value}), (e) => ({error: e.message}));
        const cyclic = {id: 1}; cyclic.self = cyclic;
        return {
            echo: await settle(h.postMessage({id: 1, args: [1, "二", {three: [3]}]})),
            failed: await settle(h.postMessage({id: 2, args: ["磁盘已满"]})),
            unknown: await settle(h.postMessage({id: 99, args: []})),
            notAnObject: await settle(h.postMessage("hello")),
            cyclic: await settle(h.postMessage(cyclic)),
            huge: await settle(h.postMessage({id: 1, args: ["x".repeat(40 * 1024 * 1024)]})),
            ready: await settle(h.postMessage({ready: true})),
            objectEcho: await settle(h.postMessage({id: 1, args: [1], objectAnswer: true})),
            objectFailed: await settle(h.postMessage({id: 2, args: ["磁盘已满"], objectAnswer: true})),
            objectUnknown: await settle(h.postMessage({id: 99, args: [], objectAnswer: true})),
            objectCyclic: await settle(h.postMessage(Object.assign(cyclic, {objectAnswer: true}))),
        };
    )");
    EXPECT_EQ(answers["echo"]["value"],
              json::parse(R"({"args": [1, "二", {"three": [3]}], "text": "中文 ✓"})"));
    EXPECT_EQ(answers["failed"], json::parse(R"({"error": "无法完成：磁盘已满"})"));
    // Id 99 matches no case in serve(), so this text comes from its default branch.
    EXPECT_EQ(answers["unknown"], json::parse(R"({"error": "未知的方法: 99"})"));
    EXPECT_EQ(answers["notAnObject"], json::parse(R"({"error": "参数格式不正确: 消息不是对象"})"));
    // serve() has no such text: a message that cannot be turned into JSON is answered by the
    // bridge itself. The same goes for the next one, whose argument alone is 40 * 1024 * 1024 =
    // 41943040 characters long.
    EXPECT_EQ(answers["cyclic"]["error"], "参数格式不正确: 消息无法转换为 JSON");
    EXPECT_EQ(answers["huge"]["error"], "参数格式不正确: 消息过大");
    // The ready message has no id, which serve() would refuse, so a null answer shows that it went
    // to the ready callback. It also raises readyCount_ to 2 in this test.
    EXPECT_TRUE(answers["ready"]["value"].is_null());
    // Asked for object answers: the result or the text with its kind, resolved.
    EXPECT_EQ(answers["objectEcho"]["value"],
              json::parse(R"({"result": {"args": [1], "text": "中文 ✓"}})"));
    // The kind travels as a word, ErrorKind::Storage as "storage". The plain call above rejects
    // with the text alone, so this form is the one that lets a page tell kinds of failure apart.
    EXPECT_EQ(answers["objectFailed"]["value"],
              json::parse(R"({"error": "无法完成：磁盘已满", "errorKind": "storage"})"));
    EXPECT_EQ(answers["objectUnknown"]["value"],
              json::parse(R"({"error": "未知的方法: 99", "errorKind": "notFound"})"));
    // Object.assign() adds the flag to the same cyclic object, so the message still cannot be
    // converted. The bridge must therefore read objectAnswer without converting the message first.
    EXPECT_EQ(
        answers["objectCyclic"]["value"],
        json::parse(R"({"error": "参数格式不正确: 消息无法转换为 JSON", "errorKind": "invalid"})"));
}

TEST_F(PageViewTest, CallsRunConcurrentlyAndLateCallsAreRefused) {
    // The first call waits until the second one has run: only possible when
    // each call has a thread of its own.
    const json answers = js(R"(
        const h = window.webkit.messageHandlers.talvane;
        const waiting = h.postMessage({id: 3, args: []});
        await h.postMessage({id: 4, args: []});
        return await waiting;
    )");
    // Ids 3 and 4 are kWaitForGate and kOpenGate. The first promise is left pending while the
    // second call is awaited, and it settles once the gate is open.
    EXPECT_EQ(answers, "passed");

    // TearDown calls beginShutdown() again after this, so a second call has to be harmless.
    bridge_->beginShutdown();
    const json late = js(R"(
        try { await window.webkit.messageHandlers.talvane.postMessage({id: 1, args: []}); }
        catch (e) { return e.message; }
        return "resolved";
    )");
    // Id 1 is the plain echo, which would succeed on a running bridge. An accepted call would make
    // the script return "resolved" instead of this text.
    EXPECT_EQ(late, "应用正在退出，无法处理调用");
}

TEST_F(PageViewTest, EventsArriveInOrderHeldUntilReadyAndBoundedForFastWriters) {
    // 4000 events of ~250 bytes (~1 MB) through a 64 KiB queue: the writer
    // waits for the page again and again, and nothing is lost or reordered.
    const json count = js(R"(
        return await window.webkit.messageHandlers.talvane.postMessage({id: 5, args: [4000]});
    )");
    EXPECT_EQ(count, 4000);
    // 4003 is the 3 early events plus the 4000 from the writer. The last batches may arrive after
    // the call's own answer, hence the wait.
    ASSERT_TRUE(waitFor([this] { return js("return window.received.length;") == 4003; }));
    // The early events fill indexes 0 to 2, so the writer's event i must sit at 3 + i; a lost,
    // doubled or swapped event breaks the match from there on.
    const json summary = js(R"(
        const r = window.received;
        let ordered = true;
        for (let i = 0; i < 4000; ++i) {
            const e = r[3 + i];
            if (e.name !== "execution:log" || e.data.i !== i) { ordered = false; break; }
        }
        return {early: r.slice(0, 3), ordered, batches: window.batches};
    )");
    EXPECT_EQ(summary["early"], json::parse(R"([{"name": "early", "data": {"i": 0}},
                                                 {"name": "early", "data": {"i": 1}},
                                                 {"name": "early", "data": {"i": 2}}])"));
    EXPECT_EQ(summary["ordered"], true);
    // The payloads alone come to at least 4000 * 216 = 864000 bytes, over 52 batches of 16384, so
    // the bound of 16 leaves ample room.
    EXPECT_GT(summary["batches"].get<int>(), 16);  // ~1 MB in batches of at most 16 KiB
}

// Every navigation decision the view is asked for, seen before any handler.
struct Decisions {
    std::vector<std::pair<int, std::string>> seen;  // (decision type, uri)

    // An emission hook is a plain C callback, so it is static and gets its object through self.
    // Returning FALSE would remove the hook after one call, which is why the early exits return
    // TRUE as well.
    static gboolean record(GSignalInvocationHint*, guint count, const GValue* params,
                           gpointer self) {
        if (count < 3) return TRUE;
        // params[0] is the view that emits the signal; the decision and its type follow it.
        auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&params[1]));
        const int type = static_cast<int>(g_value_get_enum(&params[2]));
        // A response decision is not a WebKitNavigationPolicyDecision, so it has to be left out
        // before the cast below.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        // The URI belongs to the request and may go away with it; the vector keeps a std::string
        // copy.
        static_cast<Decisions*>(self)->seen.emplace_back(
            type, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        return TRUE;
    }

    bool saw(const std::string& uri) const {
        for (const auto& [type, seenUri] : seen) {
            if (seenUri == uri) return true;
        }
        return false;
    }
};

TEST_F(PageViewTest, NavigationStaysInThePageOrigin) {
    Decisions decisions;
    // The lookup finds the signal only once the web view class has been initialised, which
    // creating the view in SetUp has done.
    const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    const gulong hook =
        g_signal_add_emission_hook(signal, 0, Decisions::record, &decisions, nullptr);
    // A unique_ptr used as a scope guard: the pointer only has to be non-null for the deleter to
    // run. Declared after decisions, it is destroyed first, so the hook is gone before the object
    // it writes to, even when an ASSERT leaves the test early.
    const std::unique_ptr<void, std::function<void(void*)>> unhook(
        &decisions, [&](void*) { g_signal_remove_emission_hook(signal, hook); });

    // Hash routes are the page's own.
    js(R"(window.stillHere = true; location.hash = "#/group/2"; return null;)");
    ASSERT_TRUE(waitFor([this] { return uri() == "app://localhost/#/group/2"; }));

    // Asked for by the program: refused, the document stays.
    for (const char* other : {"https://example.com/", "file:///etc/passwd", "app://other/"}) {
        SCOPED_TRACE(other);
        webkit_web_view_load_uri(page_->view(), other);
        // Waiting for the decision matters: right after the load request the URI could be
        // unchanged merely because nothing had been decided yet.
        ASSERT_TRUE(waitFor([&] { return decisions.saw(other); }));
        EXPECT_EQ(uri(), "app://localhost/#/group/2");
    }
    // Asked for by the page.
    js(R"(location.href = "https://example.org/"; return null;)");
    // Assigning location.href only starts a navigation and the script returns at once, so the
    // request is awaited here in the same way.
    ASSERT_TRUE(waitFor([&] { return decisions.saw("https://example.org/"); }));

    // The same document answers afterwards, through the bridge too.
    EXPECT_EQ(js(R"(await window.webkit.messageHandlers.talvane.postMessage({id: 4, args: []});
                    return window.stillHere === true && location.href;)"),
              "app://localhost/#/group/2");
    // window.open() gives null when no new window is created for it.
    EXPECT_EQ(js("return window.open('https://example.com/') === null;"), true);
}

TEST_F(PageViewTest, ACrashedWebProcessIsReplacedAndThePageLoadedAgain) {
    js("window.beforeCrash = true; return null;");
    webkit_web_view_terminate_web_process(page_->view());
    // The first report came from SetUp, so the second can only be the replacement document's.
    ASSERT_TRUE(waitFor([this] { return readyCount_ >= 2; }));
    // A global set before the crash lives in the old document alone; finding it undefined shows
    // that the page was really loaded anew.
    EXPECT_EQ(js("return window.beforeCrash === undefined && location.href;"), "app://localhost/");
    // Events emitted now reach the new page.
    events_->emit("after", "1");
    ASSERT_TRUE(waitFor(
        [this] { return js("return window.received.some((e) => e.name === 'after');") == true; }));
}

// The engine's own menu keeps only editing: in a text field cut, copy, paste
// and select all; on selected text copy and select all; nothing elsewhere.
// Navigation and reload never stay.
TEST(ContextMenu, OnlyEditingItemsAreLeft) {
    using Actions = std::vector<WebKitContextMenuAction>;
    // The engine's menus: a page, a text field, selected text.
    const Actions page = {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
                          WEBKIT_CONTEXT_MENU_ACTION_STOP, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};
    const Actions field = {
        WEBKIT_CONTEXT_MENU_ACTION_CUT,           WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,         WEBKIT_CONTEXT_MENU_ACTION_DELETE,
        WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,  // a separator
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,    WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD};
    // Has no "select all" item, although the case below expects one: keepEditingItems() has to add
    // it, not merely filter.
    const Actions selected = {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                              WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
                              WEBKIT_CONTEXT_MENU_ACTION_RELOAD};
    // left gives the surviving actions in their exact order. An empty list also means that
    // keepEditingItems() must return false.
    const struct {
        const char* label;
        Actions given;
        bool editable;
        bool selection;
        Actions left;
    } cases[] = {
        {"the page", page, false, false, {}},
        {"a text field",
         field,
         true,
         false,
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"selected text in a field",
         field,
         true,
         true,
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
          WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"selected text in the log",
         selected,
         false,
         true,
         {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WebKitContextMenu* menu = webkit_context_menu_new();
        // NO_ACTION in the lists above marks a separator and needs its own constructor, as it is
        // no stock action.
        for (const WebKitContextMenuAction action : c.given) {
            webkit_context_menu_append(
                menu, action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                          ? webkit_context_menu_item_new_separator()
                          : webkit_context_menu_item_new_from_stock_action(action));
        }
        EXPECT_EQ(keepEditingItems(menu, c.editable, c.selection), !c.left.empty());
        Actions left;
        // The list belongs to the menu and must not be freed. A separator reads back as NO_ACTION,
        // so one left behind would show up in the comparison.
        for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
            left.push_back(webkit_context_menu_item_get_stock_action(
                static_cast<WebKitContextMenuItem*>(it->data)));
        }
        EXPECT_EQ(left, c.left);
        g_object_unref(menu);
    }
}

}  // namespace
}  // namespace talvane
