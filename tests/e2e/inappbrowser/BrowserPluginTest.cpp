#include "LocalHttpServer.h"
#include "platform/webkit/WebView.h"
#include "tests/e2e/app/AppProcess.h"
#include "tests/e2e/render/Picture.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::filesystem::path bundlePath = BROWSER_TEST_BUNDLE;

// One app for the whole suite, on a device of its own that logs addresses handed to the system.
class BrowserPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new hybridtest::TempDir;
        std::filesystem::create_directories(folder->path() / "device");
        std::ofstream(folder->path() / "device" / "settings.json") << R"({"openUrlMode": "log"})";
        app = new apptest::AppProcess(bundlePath, folder->path() / "device", folder->path() / "log.txt");
        ASSERT_TRUE(app->start());
        ASSERT_TRUE(app->waitForPage("index.html"));
        auto href = app->eval("location.href");
        ASSERT_TRUE(href);
        std::string page = json::parse(*href).get<std::string>();
        www = page.substr(0, page.rfind('/') + 1);
    }
    static void TearDownTestSuite()
    {
        app->quit();
        delete app;
        delete folder;
    }

    void SetUp() override
    {
        ASSERT_TRUE(app->running());
        ASSERT_EQ(eval("clearAnswers()"), json(true));
        logMark = logText().size();
    }

    static json eval(const std::string& script)
    {
        auto out = app->eval(script);
        return out ? json::parse(*out, nullptr, false) : json("eval failed: " + script);
    }
    static void call(const std::string& action, const json& args)
    {
        eval("browser(" + json(action).dump() + ", " + args.dump() + ") && true");
    }
    static json answers() { return eval("answers()"); }
    // Waits until the page holds `count` answers.
    static bool waitForAnswers(size_t count)
    {
        return hybridtest::pumpUntil([&] {
            auto all = answers();
            return all.is_array() && all.size() >= count;
        }, 20s);
    }
    static bool waitForEvent(const std::string& type)
    {
        return hybridtest::pumpUntil([&] {
            for (const auto& answer : answers())
                if (answer["message"].is_object() && answer["message"]["type"] == type)
                    return true;
            return false;
        }, 20s);
    }
    static std::string logText()
    {
        std::ifstream file(folder->path() / "log.txt");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // Log lines written since the test began.
    std::vector<std::string> newLogLines(const std::string& prefix) const
    {
        std::istringstream in(logText().substr(logMark));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(prefix))
                lines.push_back(line);
        return lines;
    }
    bool waitForLogLine(const std::string& line, size_t count = 1) const
    {
        return hybridtest::pumpUntil([&] { return newLogLines(line).size() >= count; }, 10s);
    }
    static std::filesystem::path screenshot()
    {
        auto path = folder->path() / "shot.png";
        auto out = app->devicectl({ "screenshot", path.string() });
        EXPECT_EQ(out.exitCode, 0) << out.err;
        return path;
    }
    static bool headerShown()
    {
        hybridtest::Picture picture(screenshot());
        return picture.valid() && hybridtest::near(picture.at(5, 25), 248, 248, 248) && hybridtest::near(picture.at(5, 59), 240, 240, 240);
    }
    static json event(const std::string& type, const std::string& url)
    {
        return { { "type", type }, { "url", url } };
    }
    static json answer(const std::string& action, int status, const json& message, bool keep)
    {
        return { { "action", action }, { "status", status }, { "message", message }, { "keep", keep } };
    }
    void closeAndWaitForExit()
    {
        call("close", json::array());
        ASSERT_TRUE(waitForEvent("exit"));
    }

    static hybridtest::TempDir* folder;
    static apptest::AppProcess* app;
    static std::string www;
    size_t logMark { 0 };
};

hybridtest::TempDir* BrowserPlugin::folder = nullptr;
apptest::AppProcess* BrowserPlugin::app = nullptr;
std::string BrowserPlugin::www;

}

TEST_F(BrowserPlugin, OpenAnswersThenReportsLoadStartAndStopAndShowsTheHeaderWithTheDefaultTitle)
{
    call("open", { "page.html", "_blank", "location=yes" });
    ASSERT_TRUE(waitForAnswers(3));
    const std::string url = www + "page.html";
    EXPECT_EQ(answers(), json::array({ answer("open", 1, nullptr, true), answer("open", 1, event("loadstart", url), true),
                             answer("open", 1, event("loadstop", url), true) }));

    ASSERT_TRUE(hybridtest::pumpUntil(headerShown, 10s)) << "the browser screen comes on screen";
    hybridtest::Picture picture(screenshot());
    EXPECT_GT(picture.darkPixelsIn(88, 30, 288, 50), 30) << "the title 第三方应用 is drawn in glyphs";
    EXPECT_GT(picture.darkPixelsIn(13, 33, 30, 50), 4) << "the back arrow";
    EXPECT_TRUE(hybridtest::colourAt(picture, 300, 300, 0xe8, 0xf0, 0xff)) << "the page below the header";

    closeAndWaitForExit();
    EXPECT_EQ(answers().back(), answer("open", 1, { { "type", "exit" } }, false));
    EXPECT_EQ(answers().size(), 4u) << "close itself never answers";
}

TEST_F(BrowserPlugin, RefusedPresentationRequestsOnlyLogAndNothingAnswersButOpen)
{
    call("close", json::array());
    call("show", json::array());
    call("hide", json::array());
    ASSERT_TRUE(waitForLogLine("Tried to hide IAB after it was closed."));
    EXPECT_EQ(newLogLines("IAB.close() called but it was already closed.").size(), 1u);
    EXPECT_EQ(newLogLines("Tried to show IAB after it was closed.").size(), 1u);

    call("open", { "page.html", "_blank", "" });
    ASSERT_TRUE(waitForEvent("loadstop"));
    call("show", json::array());
    ASSERT_TRUE(waitForLogLine("Tried to show IAB while already shown"));
    call("hide", json::array());
    ASSERT_TRUE(hybridtest::pumpUntil([] { return !headerShown(); }, 10s));
    call("hide", json::array());
    ASSERT_TRUE(waitForLogLine("Tried to hide IAB while already hidden"));
    call("show", json::array());
    ASSERT_TRUE(hybridtest::pumpUntil(headerShown, 10s)) << "shown again in a new container, page kept";
    EXPECT_EQ(newLogLines("Tried to show IAB while already shown").size(), 1u);
    closeAndWaitForExit();
    for (const auto& answer : answers())
        EXPECT_EQ(answer["action"], "open");
}

TEST_F(BrowserPlugin, HiddenOpeningLoadsOffScreenUntilShown)
{
    call("open", { "page.html", "_blank", "hidden=yes" });
    ASSERT_TRUE(waitForEvent("loadstop"));
    EXPECT_FALSE(headerShown());
    call("show", json::array());
    ASSERT_TRUE(hybridtest::pumpUntil(headerShown, 10s));
    EXPECT_EQ(answers().size(), 3u) << "showing loads nothing again";
    closeAndWaitForExit();
}

TEST_F(BrowserPlugin, TheBackArrowWithoutHistoryAndAMainPageLoadEachEndTheBrowser)
{
    call("open", { "page.html", "_blank", "" });
    ASSERT_TRUE(waitForEvent("loadstop"));
    ASSERT_TRUE(hybridtest::pumpUntil(headerShown, 10s));
    auto tap = app->devicectl({ "tap", "30", "40" });
    ASSERT_EQ(tap.exitCode, 0) << tap.err;
    ASSERT_TRUE(waitForEvent("exit"));
    ASSERT_TRUE(hybridtest::pumpUntil([] { return !headerShown(); }, 10s));

    ASSERT_EQ(eval("clearAnswers()"), json(true));
    call("open", { "page.html", "_blank", "hidden=yes" });
    ASSERT_TRUE(waitForEvent("loadstop"));
    eval("setTimeout(function () { location.reload(); }, 0) && true");
    ASSERT_TRUE(app->waitForPage("index.html"));
    ASSERT_TRUE(waitForEvent("exit")) << "the exit reaches the page before it goes";
    auto all = answers();
    EXPECT_EQ(all.back(), answer("open", 1, { { "type", "exit" } }, false));

    // Later main-page loads find no browser to close, and say so.
    size_t before = newLogLines("IAB.close() called but it was already closed.").size();
    eval("setTimeout(function () { location.reload(); }, 0) && true");
    ASSERT_TRUE(waitForLogLine("IAB.close() called but it was already closed.", before + 1));
}

TEST_F(BrowserPlugin, SelfSystemAppStoreAndAMissingAddress)
{
    call("open", json::array());
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(answers()[0], answer("open", 9, "incorrect number of arguments", true));

    call("open", { "https://example.com/path?q=1", "_system" });
    ASSERT_TRUE(waitForLogLine("Open URL: https://example.com/path?q=1"));
    call("open", { "https://itunes.apple.com/app/id1", "_self" });
    ASSERT_TRUE(waitForLogLine("Open URL: https://itunes.apple.com/app/id1"));
    ASSERT_TRUE(waitForAnswers(3));
    EXPECT_EQ(answers()[1], answer("open", 1, nullptr, true));
    EXPECT_EQ(answers()[2], answer("open", 1, nullptr, true));

    call("open", { "page2.html", "_self" });
    ASSERT_TRUE(app->waitForPage("page2.html"));
    eval("location.href = 'index.html'; true");
    ASSERT_TRUE(app->waitForPage("index.html"));
}

TEST_F(BrowserPlugin, AMissingPageGivesALoadError)
{
    call("open", { "missing.html", "_blank", "hidden=yes" });
    ASSERT_TRUE(waitForEvent("loaderror"));
    auto all = answers();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1], answer("open", 1, event("loadstart", www + "missing.html"), true));
    EXPECT_EQ(all[2]["status"], 9);
    EXPECT_EQ(all[2]["keep"], true);
    EXPECT_EQ(all[2]["message"]["type"], "loaderror");
    EXPECT_EQ(all[2]["message"]["url"], www + "missing.html");
    EXPECT_EQ(all[2]["message"]["code"], -1100);
    EXPECT_FALSE(all[2]["message"]["message"].get<std::string>().empty());
    closeAndWaitForExit();
}

TEST_F(BrowserPlugin, TheBrowserSendsItsOwnAgentAndClearsCookiesBeforeItsFirstLoad)
{
    browsertest::LocalHttpServer server;
    ASSERT_NE(server.port(), 0);
    auto visit = [&](const std::string& path, const std::string& options) {
        ASSERT_EQ(eval("clearAnswers()"), json(true));
        call("open", { server.url(path), "_blank", options + (options.empty() ? "" : ",") + "hidden=yes" });
        ASSERT_TRUE(waitForEvent("loadstop")) << path;
        closeAndWaitForExit();
    };
    visit("/agent", "");
    ASSERT_TRUE(server.lastRequest("/agent"));
    EXPECT_EQ(server.lastRequest("/agent")->userAgent, platform::WebView::defaultUserAgent() + " BrowserTest/1");

    visit("/set-cookies", "");
    visit("/kept", "");
    EXPECT_EQ(server.lastRequest("/kept")->cookie, "stored=1; session=1");
    visit("/after-session", "clearsessioncache=yes");
    EXPECT_EQ(server.lastRequest("/after-session")->cookie, "stored=1");
    visit("/set-cookies", "");
    visit("/after-all", "clearcache=yes");
    EXPECT_EQ(server.lastRequest("/after-all")->cookie, "");
}
