/*
 * Tests how the app's main view controller loads its start page: a page that never answers times
 * out into the error page, a missing page fails, and a slow resource of a page that has arrived
 * leaves it shown. SetUp points the home directory and main bundle at a temporary folder holding
 * error.html under Documents/www and a minimal Info.plist. start() then writes a fresh shell.json
 * with the start page and an optional ErrorUrl, and creates a controller with a 500 ms load
 * time-out. Each test pumps the run loop until showing() reports the wanted page. HangingServer
 * supplies the addresses that stall or load slowly.
 */
#include "app/MainViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"
#include "platform/webkit/WebView.h"
#include "tests/support/LoopPump.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Reads the whole file on each call, so repeated calls see what the log holds at that moment.
std::string readLog(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts matches that do not overlap, because each search resumes after the previous match: "aaaa"
// with "aa" gives 2, not 3.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// An HTTP server on 127.0.0.1 that never answers "/hang" (the connection stays open) and answers
// "/slow-image.html" at once with a page whose only image is "/hang".
class HangingServer {
public:
    std::string url(const std::string& path) const { return m_server.url(path); }
    int port() const { return m_server.port(); }

private:
    // Matches on the start of the request line, and the trailing space keeps "/hang" from also
    // matching longer paths. Returning nullopt sends no answer.
    static std::optional<std::string> answer(const std::string& head)
    {
        if (head.starts_with("GET /slow-image.html "))
            return hybridtest::LoopbackHttpServer::response("200 OK", "Content-Type: text/html\r\n",
                "<!DOCTYPE html><html><head><title>Slow image</title></head><body><p>shown</p><img src=\"/hang\"></body></html>");
        if (head.starts_with("GET /hang "))
            return std::nullopt;
        return hybridtest::LoopbackHttpServer::response("404 Not Found", "", "");
    }

    hybridtest::LoopbackHttpServer m_server { &HangingServer::answer };
};

// The app's main view controller on a container of the test's own, with "ErrorUrl" set to the
// installed copy's error.html and a short load time-out.
class StartPageLoadTest : public testing::Test {
protected:
    // The home folder must hold Documents/www/error.html before any controller starts, because
    // "ErrorUrl" is resolved against it. A port of 0 or less means the server did not start.
    void SetUp() override
    {
        platform::FileManager::setHomeDirectory(m_dir / "home");
        fs::create_directories(m_dir / "home" / "Documents" / "www");
        std::ofstream(m_dir / "home" / "Documents" / "www" / "error.html")
            << "<!DOCTYPE html><html><head><title>Error page</title></head><body></body></html>";
        fs::create_directories(m_dir / "Demo.app");
        std::ofstream(m_dir / "Demo.app" / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>com.example.startpage</string>"
               "<key>CFBundleVersion</key><string>1</string></dict></plist>";
        ASSERT_TRUE(platform::Bundle::setMainBundle(m_dir / "Demo.app").ok());
        ASSERT_GT(m_server.port(), 0);
    }

    // Each call overwrites shell.json, so a second start() in the same test replaces the first
    // one's configuration. The 500 ms time-out lets the hang test reach the error page well inside
    // its 15-second wait.
    std::shared_ptr<MainViewController> start(const std::string& startPage, bool withErrorUrl = true)
    {
        auto config = m_dir / "shell.json";
        nlohmann::json preferences = nlohmann::json::object();
        if (withErrorUrl)
            preferences["ErrorUrl"] = "error.html";
        std::ofstream(config, std::ios::trunc)
            << nlohmann::json { { "startPage", startPage }, { "services", nlohmann::json::object() }, { "preferences", preferences } }.dump();
        auto controller = MainViewController::create();
        controller->setConfigurationPath(config);
        controller->setLoadTimeout(std::chrono::milliseconds(500));
        controller->view();
        controller->webView()->showInOwnWindow(375, 667);
        return controller;
    }

    // Requires that loading has finished as well as a matching path, so a navigation still in
    // flight to the page does not count.
    static bool showing(MainViewController& controller, const std::string& pathEnd)
    {
        auto url = controller.webView()->url();
        return url && url->path().ends_with(pathEnd) && !controller.webView()->isLoading();
    }

    hybridtest::TempDir m_dir;
    HangingServer m_server;
};

// After the 500 ms time-out the error page opens as a file URL, with the reason in its query and
// its spaces escaped as %20.
TEST_F(StartPageLoadTest, StartPageThatNeverAnswersTimesOutIntoTheErrorPageWithTheEscapedReason)
{
    auto controller = start(m_server.url("/hang"));
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return showing(*controller, "/Documents/www/error.html"); }, std::chrono::seconds(15)));
    auto url = controller->webView()->url();
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->isFileUrl());
    EXPECT_EQ(url->query(), "error=The%20request%20timed%20out.");
}

// A start page missing from the installed copy is not caught at start-up: its load fails, and only
// with "ErrorUrl" set does the error page (from the installed copy) show the reason.
TEST_F(StartPageLoadTest, MissingStartPageFailsItsLoadAndShowsTheErrorPageOnlyWithErrorUrl)
{
    auto log = m_dir / "log.txt";
    ASSERT_TRUE(platform::Log::setFile(log));
    auto withErrorPage = start("missing.html?tab=2");
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return showing(*withErrorPage, "/Documents/www/error.html"); }));
    ASSERT_TRUE(withErrorPage->webView()->url().has_value());
    auto query = withErrorPage->webView()->url()->query();
    ASSERT_TRUE(query.starts_with("error="));
    // substr(6) drops the six characters of "error=" so that only the escaped reason is decoded.
    EXPECT_FALSE(platform::Url::percentDecode(query.substr(6)).value_or("").empty());
    EXPECT_EQ(query.find(' '), std::string::npos) << "the error text is percent-escaped";

    // The second controller has no ErrorUrl, so its failure should only be logged.
    auto without = start("missing.html", false);
    // Two failure lines are expected, one from each controller. The extra 300 ms then leaves time
    // for any late switch to the error page.
    PUMP_UNTIL(occurrences(readLog(log), "kestrin: failed to load the page") == 2);
    hybridtest::pumpFor(std::chrono::milliseconds(300));
    auto url = without->webView()->url();
    EXPECT_FALSE(url && url->path().ends_with("/error.html")) << url->absoluteString();
    EXPECT_EQ(occurrences(readLog(log), "kestrin: failed to load the page"), 2) << readLog(log);
    EXPECT_EQ(readLog(log).find("was not found"), std::string::npos) << readLog(log);
}

// The time-out guards the page's own request. Once the page has arrived, a resource of it that
// never comes does not turn the shown page into a failed load.
TEST_F(StartPageLoadTest, SlowResourceOfALoadedPageDoesNotReplaceItWithTheErrorPage)
{
    // The page answers at once, but its image never does.
    auto controller = start(m_server.url("/slow-image.html"));
    PUMP_UNTIL(controller->webView()->url() && controller->webView()->url()->path() == "/slow-image.html");
    // 1500 ms is three times the load time-out, so a time-out tied to the image would already have
    // replaced the page.
    hybridtest::pumpFor(std::chrono::milliseconds(1500));
    auto url = controller->webView()->url();
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->path(), "/slow-image.html");
}

}
