#include "BrowserApp.h"
#include "LocalHttpServer.h"
#include "platform/webkit/WebView.h"

using namespace browsertest;

namespace {
class BrowserPlugin : public BrowserApp { };
}

TEST_F(BrowserPlugin, OpenAnswersThenReportsLoadStartAndStopAndShowsTheHeaderWithTheDefaultTitle)
{
    call("open", { "page.html", "_blank", "location=yes" });
    ASSERT_TRUE(waitForAnswers(3));
    const std::string url = www + "page.html";
    EXPECT_EQ(answers(), json::array({ answer("open", 1, nullptr, true), answer("open", 1, event("loadstart", url), true),
                             answer("open", 1, event("loadstop", url), true) }));

    // The header is on screen as soon as the screen is; the browser's page paints on WebKit's own time.
    ASSERT_TRUE(hybridtest::pumpUntil([] {
        hybridtest::Picture shot(screenshot());
        return headerShownIn(shot) && hybridtest::near(shot.at(300, 300), 0xe8, 0xf0, 0xff);
    }, 10s)) << "the browser screen comes on screen with its page painted below the header";
    hybridtest::Picture picture(screenshot());
    EXPECT_GT(picture.darkPixelsIn(88, 30, 288, 50), 30) << "the title 第三方应用 is drawn in glyphs";
    EXPECT_GT(picture.darkPixelsIn(13, 33, 30, 50), 4) << "the back arrow";

    auto out = app->devicectl({ "views" });
    ASSERT_EQ(out.exitCode, 0) << out.err;
    json dump = json::parse(out.out, nullptr, false);
    std::string text = dump.dump();
    EXPECT_NE(text.find("\"HXQInAppBrowserViewController\""), std::string::npos);
    EXPECT_NE(text.find("\"第三方应用\""), std::string::npos) << "the header's title";
    EXPECT_NE(text.find("\"backArrow1.png\""), std::string::npos);
    EXPECT_NE(text.find(json(url).dump()), std::string::npos) << "the browser's web view shows the page";

    closeAndWaitForExit();
    EXPECT_EQ(answers().back(), answer("open", 1, { { "type", "exit" } }, false));
    EXPECT_EQ(answers().size(), 4u) << "close itself never answers";
}

// An opening that reuses the screen answers at once, while its load start and stop come from later
// turns: each callback must still see them in that order.
TEST_F(BrowserPlugin, EveryReusedOpeningAnswersBeforeItsLoadStartAndStop)
{
    auto wrong = eval(R"JS(
        (async () => {
          const page = location.href.replace(/[^/]*$/, "page.html");
          const expected = JSON.stringify([[1, null], [1, { type: "loadstart", url: page }], [1, { type: "loadstop", url: page }]]);
          const wrong = [];
          for (let round = 0; round < 200; round++) {
            const seen = await new Promise(resolve => {
              const seen = [];
              const bound = setTimeout(() => resolve(seen.concat("no loadstop")), 20000);
              kestrin.exec("InAppBrowser", "open", ["page.html", "_blank", ""], r => {
                seen.push([r.status, r.message]);
                if (r.message && r.message.type === "loadstop") { clearTimeout(bound); resolve(seen); }
              });
            });
            if (JSON.stringify(seen) !== expected) wrong.push([round, seen]);
          }
          return wrong;
        })()
    )JS");
    EXPECT_EQ(wrong, json::array()) << "rounds whose callback did not get the answer, load start and load stop in that order";
    // One more opening on the recorded callback, so that the screen's exit is seen.
    call("open", { "page.html", "_blank", "" });
    ASSERT_TRUE(waitForEvent("loadstop"));
    closeAndWaitForExit();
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
