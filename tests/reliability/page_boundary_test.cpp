// The page's side of the trust boundary in a real web view (needs an X
// display: run through the shell tests' with_xvfb.sh): frames of any other
// origin never reach the bridge, and a child's output handed to the page as
// an event arrives as text, whatever it holds.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "execution/execution_events.h"
#include "service/json_codec.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/page_events.h"
#include "shell/gtk/page_view.h"
#include "support/main_loop.h"

extern "C" {
#include "reliability_page_bundle.h"
}

namespace talvane {
namespace {

using nlohmann::json;

using testing::waitFor;

// Every navigation the view decided on, by address.
struct Navigations {
    std::vector<std::string> uris;
    static gboolean record(GSignalInvocationHint*, guint, const GValue* values, gpointer self) {
        const auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(decision);
            static_cast<Navigations*>(self)->uris.emplace_back(
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        }
        return TRUE;
    }
};

class PageBoundaryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        reliability_page_register_resource();
    }

    void SetUp() override {
        bridge_ = std::make_unique<PageBridge>(
            [this](std::string_view message) -> Result<std::string> {
                const std::lock_guard lock(mutex_);
                messages_.emplace_back(message);
                return std::string("\"ok\"");
            },
            [this] {
                ready_ = true;
                page_->pageReady();
            });
        events_ = std::make_unique<PageEventSink>();
        PageViewOptions options;
        options.bundleRoot = "/talvane/test/reliability";
        page_ = std::make_unique<PageView>(options, *bridge_, *events_);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(page_->view()));
        gtk_widget_show_all(window_);
        page_->load();
        ASSERT_TRUE(waitFor([this] { return ready_.load(); }));
    }

    void TearDown() override {
        page_->stopReloading();
        bridge_->beginShutdown();
        events_->close();
        bridge_->waitForCalls();
        gtk_widget_destroy(window_);
        page_.reset();
        drainMainContext();
    }

    // Runs an async function body in the page; answers its JSON result.
    json js(const std::string& body) { return testing::runPageScript(page_->view(), body); }

    std::vector<std::string> messages() {
        const std::lock_guard lock(mutex_);
        return messages_;
    }

    std::unique_ptr<PageBridge> bridge_;
    std::unique_ptr<PageEventSink> events_;
    std::unique_ptr<PageView> page_;
    GtkWidget* window_ = nullptr;
    std::atomic<bool> ready_{false};
    std::mutex mutex_;  // guards messages_ (the bridge's call threads add)
    std::vector<std::string> messages_;
};

TEST_F(PageBoundaryTest, FramesOfOtherOriginsNeverReachTheBridge) {
    Navigations navigations;
    const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    const gulong hook =
        g_signal_add_emission_hook(signal, 0, Navigations::record, &navigations, nullptr);

    // Each frame tries the bridge with its own mark. The page waits until
    // every frame has been dealt with: a policy report for each frame of
    // another origin, the message of the frame of its own bundle (the srcdoc
    // frame's refused navigation is waited for on this side); then it calls
    // the bridge itself.
    const json result = js(R"(
        const post = (mark) =>
            `<script>window.webkit.messageHandlers.talvane.postMessage({id: 9, args: ["${mark}"]})` +
            `</scr` + `ipt>`;
        const frames = [
            {src: "https://example.com/"},
            {src: "data:text/html," + encodeURIComponent(post("data frame"))},
            {src: URL.createObjectURL(new Blob([post("blob frame")], {type: "text/html"}))},
            {srcdoc: post("srcdoc frame")},
            {src: "app://other/frame.html"},
            {src: "/frame.html"},
        ];
        const refused = ["frame-src https://example.com", "frame-src data", "frame-src blob",
                         "frame-src app://other"];
        const violations = [];
        let frameHasBridge = null;
        const handled = new Promise((resolve) => {
            const check = () => {
                if (frameHasBridge !== null &&
                    refused.every((r) => violations.some((v) => v.includes(r)))) {
                    resolve();
                }
            };
            document.addEventListener("securitypolicyviolation", (e) => {
                violations.push(e.violatedDirective + " " + e.blockedURI);
                check();
            });
            window.addEventListener("message", (e) => {
                if (e.data && "frameHasBridge" in e.data) {
                    frameHasBridge = e.data.frameHasBridge;
                    check();
                }
            });
        });
        for (const attributes of frames) {
            const frame = document.createElement("iframe");
            Object.assign(frame, attributes);
            document.body.appendChild(frame);
        }
        await handled;
        const answer = await window.webkit.messageHandlers.talvane.postMessage(
            {id: 1, args: ["main document"]});
        return {answer, frameHasBridge, violations};
    )");
    const auto asked = [&](const std::string& uri) {
        return std::find(navigations.uris.begin(), navigations.uris.end(), uri) !=
               navigations.uris.end();
    };
    EXPECT_TRUE(waitFor([&] { return asked("about:srcdoc"); }));
    // The view has decided on the srcdoc frame. A frame of our own bundle
    // added now goes through a whole navigation, a fetch and its script
    // before it answers; a srcdoc frame wrongly let through needs no fetch
    // and would have posted by then.
    const json after = js(R"(
        const answered = new Promise((resolve) => window.addEventListener("message", (e) => {
            if (e.data && "frameHasBridge" in e.data) resolve(true);
        }));
        const frame = document.createElement("iframe");
        frame.src = "/frame.html";
        document.body.appendChild(frame);
        return await answered;
    )");
    EXPECT_EQ(after, true);
    // The own frame says whether it has the handler before it calls.
    if (result["frameHasBridge"] == true) {
        EXPECT_TRUE(waitFor([this] {
            for (const std::string& message : messages()) {
                if (message.find("same-origin frame") != std::string::npos) return true;
            }
            return false;
        }));
    }
    g_signal_remove_emission_hook(signal, hook);
    EXPECT_EQ(result["answer"], "ok");
    // Every call that reached the bridge before "main document" has been
    // recorded once its call threads are joined.
    bridge_->beginShutdown();
    bridge_->waitForCalls();

    std::string seen;
    for (const std::string& message : messages()) seen += message + "\n";
    EXPECT_NE(seen.find("main document"), std::string::npos) << seen;
    for (const char* mark : {"data frame", "blob frame", "srcdoc frame"}) {
        EXPECT_EQ(seen.find(mark), std::string::npos) << mark << " reached the bridge";
    }
    // A frame of our own bundle is our own code; whether WebKit gives it the
    // handler decides whether it may call.
    const bool ownFrameCalled = seen.find("same-origin frame") != std::string::npos;
    EXPECT_EQ(ownFrameCalled, result["frameHasBridge"] == true) << seen;
    // The page's policy refused every frame of another origin before the
    // view was even asked to navigate; the srcdoc frame's navigation
    // (about:srcdoc) reached the view, which refused it as outside the page.
    std::string violations;
    for (const json& v : result["violations"]) violations += v.get<std::string>() + "\n";
    for (const char* blocked : {"frame-src https://example.com", "frame-src data", "frame-src blob",
                                "frame-src app://other"}) {
        EXPECT_NE(violations.find(blocked), std::string::npos) << blocked << "\n" << violations;
    }
    bool srcdocAsked = false;
    for (const std::string& uri : navigations.uris) {
        srcdocAsked = srcdocAsked || uri == "about:srcdoc";
        EXPECT_TRUE(uri.rfind("app://localhost/", 0) == 0 || uri == "about:srcdoc")
            << "asked for " << uri;
    }
    EXPECT_TRUE(srcdocAsked);
    std::cout << "[ figures  ] own frame has the bridge: " << result["frameHasBridge"]
              << "; policy reports:\n"
              << violations;
}

TEST_F(PageBoundaryTest, HostileOutputArrivesAsText) {
    const std::string hostile =
        "</script><script>window.pwned = 1</script>\n"
        "\"); window.pwned = 2; (\"\n"
        "']); window.pwned = 3; //\n"
        "`${window.pwned = 4}`\n"
        "back\\slash \\\" \\u2028 \\n\n"
        "\xE2\x80\xA8 line separator \xE2\x80\xA9 paragraph separator\n"
        "<img src=x onerror=\"window.pwned = 5\"> <!-- \x01\x1f\x7f";
    const ExecutionEvent event = outputEvent(7, "</script>\xE2\x80\xA8\"", "stdout", hostile);
    events_->executionLog(event);
    const json received = js(R"(
        if (window.received.length === 0) {
            await new Promise((resolve) =>
                window.addEventListener("talvane-received", resolve, {once: true}));
        }
        return {received: window.received, pwned: window.pwned === undefined ? null : window.pwned,
                scripts: document.scripts.length, images: document.images.length};
    )");
    ASSERT_EQ(received["received"].size(), 1u) << received.dump();
    const json& data = received["received"][0]["data"];
    EXPECT_EQ(received["received"][0]["name"], "execution:log");
    EXPECT_EQ(data["text"], hostile);
    EXPECT_EQ(data["entryName"], "</script>\xE2\x80\xA8\"");
    EXPECT_TRUE(received["pwned"].is_null()) << received["pwned"];
    EXPECT_EQ(received["scripts"], 1);  // the page's own module, nothing added
    EXPECT_EQ(received["images"], 0);
}

}  // namespace
}  // namespace talvane
