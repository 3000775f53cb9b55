/*
 * Runs a packaged application in its own process and checks that push notifications reach a page
 * as document events. SetUp builds a bundle with an identity plist, a push configuration and a
 * shell configuration that maps the service name to the push bridge, plus a start page that
 * records each event in `window.events`. startApp launches the bundle, optionally with launch
 * options, and waits for that page. The tests then make the page's first bridge call, deliver
 * notifications through devicectl, and read the recorded events back by evaluating JavaScript in
 * the page.
 */
#include "platform/foundation/PropertyList.h"
#include "tests/e2e/app/AppProcess.h"
#include "tests/support/LoopPump.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using hybridtest::readFile;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A page that records every push event it receives in `window.events`.
const char* const recordingPage = R"(<!DOCTYPE html>
<html><head><title>Push</title></head><body><script>
window.events = [];
["openNotification", "receiveNotification", "backgroundNotification"].forEach(function (name) {
  document.addEventListener("norvik." + name, function (event) { window.events.push({ name: name, detail: event.detail }); });
});
</script></body></html>
)";

// Creates any missing parent folders, then truncates the file and writes the text in binary mode
// so the bytes land unchanged.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class PushTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::path bundle = m_dir / "Push.app";
        fs::create_directories(bundle);
        ASSERT_TRUE(platform::PropertyList::writeFile(bundle / "Info.plist",
            { { "CFBundleIdentifier", "org.example.pushe2e" }, { "CFBundleVersion", "1" } }));
        ASSERT_TRUE(platform::PropertyList::writeFile(bundle / "NorvikConfig.plist",
            { { "Delay", false }, { "Appkey", "e2e-app-key" }, { "Channel", "e2e" }, { "IsProduction", false }, { "IsIDFA", false } }));
        // The bridge is not attached at start-up: it exists from the page's first call to "Norvik".
        writeFile(bundle / "shell.json", R"({"startPage": "index.html", "services": {"Norvik": {"class": "PushBridgePlugin"}}})");
        writeFile(bundle / "www" / "index.html", recordingPage);
    }

    std::unique_ptr<apptest::AppProcess> startApp(std::vector<std::string> extra = {})
    {
        // Every run shares the bundle and device folder under the test's temporary folder, and
        // writes to app.log so that failures can print it.
        auto app = std::make_unique<apptest::AppProcess>(m_dir / "Push.app", m_dir / "device", log(), std::move(extra));
        EXPECT_TRUE(app->start());
        // The page is expected at its installed copy under Documents/www, not inside the bundle.
        EXPECT_TRUE(app->waitForPage("/Documents/www/index.html")) << readFile(log());
        return app;
    }

    static json events(apptest::AppProcess& app)
    {
        auto text = app.eval("window.events");
        // A failed evaluation yields null json, whose size() is 0, so waitForEvents keeps polling
        // instead of throwing.
        return text ? json::parse(*text, nullptr, false) : json();
    }

    static bool waitForEvents(apptest::AppProcess& app, size_t count)
    {
        // Polls the page while turning the event loop, until at least `count` events are recorded
        // or 15 seconds pass. Because the wait is for at least that many, tests that care about
        // duplicates check the exact size separately.
        return hybridtest::pumpUntil([&] { return events(app).size() >= count; }, 15s);
    }

    // The page's first call to the bridge, which attaches it.
    static void callBridge(apptest::AppProcess& app)
    {
        // The status is compared as the evaluated text "1". The call both checks that the bridge
        // answers and attaches it, which is what releases a held launch event.
        EXPECT_EQ(app.eval("kestrin.call('Norvik', 'resumePush', []).then(function (r) { return r.status; })"), "1");
    }

    fs::path payloadFile(const std::string& name, const json& payload)
    {
        // The payload goes to a file because the app's launch options and devicectl take payloads
        // as file paths.
        writeFile(m_dir / name, payload.dump());
        return m_dir / name;
    }

    fs::path log() const { return m_dir / "app.log"; }

    hybridtest::TempDir m_dir;
};

TEST_F(PushTest, LaunchFromANotificationReachesThePageOnceAfterItFirstCallsNorvik)
{
    json payload = { { "aps", { { "alert", "Opened" } } }, { "id", "launch-1" } };
    auto app = startApp({ "--launch-notification", payloadFile("launch.json", payload).string() });

    // A fixed pause rather than a wait, because the point is that nothing arrives before the
    // bridge is attached.
    hybridtest::pumpFor(400ms);
    EXPECT_EQ(events(*app), json::array()) << "no bridge yet: the launch event waits";

    callBridge(*app);
    ASSERT_TRUE(waitForEvents(*app, 1)) << readFile(log());
    // Pumps again after the first event so that a duplicate delivery would show up in the size
    // check.
    hybridtest::pumpFor(400ms);
    json received = events(*app);
    ASSERT_EQ(received.size(), 1u) << received.dump();
    EXPECT_EQ(received[0]["name"], "openNotification");
    EXPECT_EQ(received[0]["detail"], payload);

    std::string logText = readFile(log());
    EXPECT_NE(logText.find("[Norvik] debug log enabled"), std::string::npos) << logText;
    EXPECT_NE(logText.find("[Norvik] device token "), std::string::npos) << logText;
    // Push starts only once the launch handler, which installs the web content, has returned.
    auto installed = logText.find("copy www to Documents/www");
    ASSERT_NE(installed, std::string::npos) << logText;
    // Comparing offsets in the log orders the two steps; the earlier check has already made sure
    // the debug line is present.
    EXPECT_LT(installed, logText.find("[Norvik] debug log enabled")) << logText;
    EXPECT_TRUE(app->quit());
}

TEST_F(PushTest, LaunchFromALocalNotificationGivesItsUserInfo)
{
    // Only the local notification's userInfo becomes the event detail; alertBody does not appear
    // in it.
    writeFile(m_dir / "local.json", R"({"alertBody": "Reminder", "userInfo": {"reminder": 7}})");
    auto app = startApp({ "--launch-local-notification", (m_dir / "local.json").string() });
    callBridge(*app);
    ASSERT_TRUE(waitForEvents(*app, 1)) << readFile(log());
    json received = events(*app);
    EXPECT_EQ(received[0]["name"], "openNotification");
    EXPECT_EQ(received[0]["detail"], json({ { "reminder", 7 } }));
    EXPECT_TRUE(app->quit());
}

TEST_F(PushTest, PushesReachThePageAsTheEventsOfTheirRoute)
{
    auto app = startApp();
    callBridge(*app);
    json payload = { { "aps", { { "alert", "Hi" } } }, { "id", 5 } };
    auto file = payloadFile("push.json", payload).string();

    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> names;
    };
    // Each case pairs devicectl options with the event names they must produce, in order; --show
    // yields two receive events.
    const Case cases[] = {
        { { "--state", "background" }, { "backgroundNotification" } },
        { { "--state", "inactive" }, { "openNotification" } },
        { { "--state", "active" }, { "receiveNotification" } },
        { { "--show" }, { "receiveNotification", "receiveNotification" } },
        { { "--state", "background", "--tap" }, { "openNotification" } },
        { { "--reply", "On my way" }, { "openNotification" } },
    };
    // window.events accumulates across the whole test, so `seen` counts the events from earlier
    // cases, and each case reads its own events from that offset.
    size_t seen = 0;
    for (const auto& c : cases) {
        std::vector<std::string> args { "push", file };
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto output = app->devicectl(args);
        // The full argument list, as JSON, labels failures so the failing case can be identified.
        std::string label = json(args).dump();
        ASSERT_EQ(output.exitCode, 0) << label << ": " << output.err;
        ASSERT_TRUE(waitForEvents(*app, seen + c.names.size())) << label;
        json received = events(*app);
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(received[seen + i]["name"], c.names[i]) << label;
        // back() and front() pick out the tap and reply cases; every case has options, so neither
        // call is made on an empty vector.
        if (c.options.back() == "--tap") {
            EXPECT_TRUE(received[seen]["detail"].contains("actionIdentifier")) << received[seen].dump();
            EXPECT_FALSE(received[seen]["detail"].contains("userText"));
        }
        if (c.options.front() == "--reply") {
            EXPECT_EQ(received[seen]["detail"]["userText"], "On my way");
        }
        // Each route keeps the payload's own fields, so the first event of every case carries id
        // 5.
        EXPECT_EQ(received[seen]["detail"]["id"], 5) << label;
        seen += c.names.size();
    }

    // A payload the push service refuses is reported and never reaches the application.
    writeFile(m_dir / "noaps.json", R"({"id": 6})");
    auto refused = app->devicectl({ "push", (m_dir / "noaps.json").string() });
    EXPECT_NE(refused.exitCode, 0);
    // The refusal message is expected to name the missing "aps" key.
    EXPECT_NE(refused.err.find("\"aps\""), std::string::npos) << refused.err;
    hybridtest::pumpFor(300ms);
    // After a pause long enough for a stray event to arrive, the count must still equal the events
    // from the cases.
    EXPECT_EQ(events(*app).size(), seen);
    EXPECT_TRUE(app->quit());
}

}
