/*
 * Checks that a web view reports each top-level load with exactly one start and exactly one finish
 * or fail, including loads that hang and loads replaced while still pending. SilentServer provides
 * a port whose requests never get a response. LoadRecorder turns the delegate's callbacks into
 * strings. Each case runs in a fresh view: the test pumps the main loop between loads and then
 * until every load has ended, and compares the whole event list with the expected one.
 */
#include "platform/webkit/WebView.h"
#include "tests/support/LoopPump.h"

#include <algorithm>
#include <gio/gio.h>
#include <gtest/gtest.h>

namespace {

const std::filesystem::path bundlePath = KESTRIN_TEST_BUNDLE;

// Accepts connections on a local port and never answers, so loads from it hang until stopped.
class SilentServer {
public:
    SilentServer()
    {
        m_service = g_socket_service_new();
        // GIO picks any free port and returns 0 if it cannot listen; with null source object and
        // error, nothing more is reported.
        m_port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(m_service), nullptr, nullptr);
        g_signal_connect(m_service, "incoming", G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer data) -> gboolean {
            // Each accepted connection keeps an extra reference and is never read or written, so
            // the client waits for a response until its own time-out or cancellation. Returning
            // TRUE marks the connection as handled.
            static_cast<SilentServer*>(data)->m_connections.push_back(G_SOCKET_CONNECTION(g_object_ref(connection)));
            return TRUE;
        }), this);
        g_socket_service_start(m_service);
    }
    ~SilentServer()
    {
        // The service is stopped and the listener closed first, so no connection is appended while
        // the held ones are being released.
        g_socket_service_stop(m_service);
        g_socket_listener_close(G_SOCKET_LISTENER(m_service));
        for (auto* connection : m_connections)
            g_object_unref(connection);
        g_object_unref(m_service);
    }
    // The parsed value is dereferenced directly; callers pass paths starting with "/" so the text
    // forms a complete URL.
    platform::Url url(const std::string& path) const { return *platform::Url::parse("http://127.0.0.1:" + std::to_string(m_port) + path); }

private:
    GSocketService* m_service;
    guint16 m_port { 0 };
    std::vector<GSocketConnection*> m_connections;
};

class LoadRecorder : public platform::WebViewDelegate {
public:
    void didStartLoad(platform::WebView&) override { events.push_back("start"); }
    // Only the file name of the finished URL is kept: ".../www/page2.html" becomes "finish
    // page2.html", so the expected events do not depend on where the bundle lives.
    void didFinishLoad(platform::WebView& view) override { events.push_back("finish " + (view.url() ? std::filesystem::path(view.url()->path()).filename().string() : std::string())); }
    void didFailLoad(platform::WebView&, const platform::WebError& error) override
    {
        events.push_back("fail " + std::to_string(error.code));
        descriptions.push_back(error.localizedDescription);
    }
    // Counts the events that close a load; each finished or failed load contributes one, which
    // tells the test when every requested load has ended.
    size_t ends() const
    {
        return std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("finish") || e.starts_with("fail"); });
    }

    std::vector<std::string> events;
    std::vector<std::string> descriptions;
};

}

TEST(WebViewLoads, EachTopLevelLoadStartsOnceAndEndsOnceWithItsCode)
{
    SilentServer server;
    auto page = platform::Url::fileUrl(bundlePath / "www" / "page2.html");
    struct Case {
        const char* name;
        std::vector<platform::URLRequest> loads; // asked one after the other, at once
        std::vector<std::string> events;
    };
    // Loads against the silent server use a 0.3-second time-out so they fail quickly; the first
    // load of a pair gets 60 seconds so it is surely still pending when the second replaces it.
    const std::vector<Case> cases {
        { "a page", { platform::URLRequest(page) }, { "start", "finish page2.html" } },
        { "a missing file", { platform::URLRequest(platform::Url::fileUrl(bundlePath / "www" / "missing.html")) }, { "start", "fail -1100" } },
        { "a server that never answers", { platform::URLRequest(server.url("/slow"), platform::URLRequestCachePolicy::UseProtocolCachePolicy, 0.3) },
            { "start", "fail -1001" } },
        // The first load's cancellation must not take the second load's time-out with it.
        { "a hanging load replaced by another",
            { platform::URLRequest(server.url("/first"), platform::URLRequestCachePolicy::UseProtocolCachePolicy, 60),
                platform::URLRequest(server.url("/second"), platform::URLRequestCachePolicy::UseProtocolCachePolicy, 0.3) },
            { "start", "fail -999", "start", "fail -1001" } },
        { "a hanging load replaced by a page",
            { platform::URLRequest(server.url("/first"), platform::URLRequestCachePolicy::UseProtocolCachePolicy, 60), platform::URLRequest(page) },
            { "start", "fail -999", "start", "finish page2.html" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto webView = platform::WebView::create({ { 0, 0 }, { 320, 480 } });
        auto recorder = std::make_shared<LoadRecorder>();
        webView->setDelegate(recorder);
        // Load i+1 is sent only once more than 2*i events exist. With i = 1, that means the first
        // load's start and fail plus the second load's start, 3 > 2.
        for (size_t i = 0; i < c.loads.size(); ++i) {
            webView->loadRequest(c.loads[i]);
            // Each load gets under way before the next replaces it.
            ASSERT_TRUE(hybridtest::pumpUntil([&] { return recorder->events.size() > 2 * i; }));
        }
        // The wait needs both the expected number of events and one ending per load. The extra 100
        // ms lets any duplicate or late callback show up in the comparison.
        EXPECT_TRUE(hybridtest::pumpUntil([&] { return recorder->events.size() >= c.events.size() && recorder->ends() == c.loads.size(); }));
        hybridtest::pumpFor(std::chrono::milliseconds(100));
        EXPECT_EQ(recorder->events, c.events);
        // Every failure must come with a non-empty description.
        for (const auto& description : recorder->descriptions)
            EXPECT_FALSE(description.empty());
    }
}
