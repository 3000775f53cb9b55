#include "BrowserApp.h"
#include "LocalHttpServer.h"
#include "platform/webkit/WebView.h"

using namespace browsertest;

namespace {

class BrowserPlugin : public BrowserApp {
protected:
    // Sends browser calls from the page one after the other, each in a task of its own, and returns
    // once all have run: an opening without an address, sent last, answers at once after them.
    static void runSequence(const json& steps)
    {
        ASSERT_EQ(eval("new Promise(function (done) { var steps = " + steps.dump() + "; var i = 0; (function next() {"
                       " if (i < steps.length) { var step = steps[i++]; browser(step[0], step[1]); setTimeout(next, 0); return; }"
                       " var before = answers().length; browser('open', []);"
                       " (function wait() { if (answers().slice(before).some(function (a) { return a.status === 9"
                       " && a.message === 'incorrect number of arguments'; })) done(true); else setTimeout(wait, 5); })(); })(); })"),
            json(true));
    }
    // What the plug-in believes: "closed", "off screen" or "on screen", asked with an action that it
    // refuses in the states it can be in while `views` lists `shown` browsers, so that it only logs.
    std::string belief(int shown)
    {
        const char* action = shown ? "show" : "hide";
        const std::vector<std::pair<std::string, std::string>> lines = shown
            ? std::vector<std::pair<std::string, std::string>> { { "Tried to show IAB after it was closed.", "closed" },
                  { "Tried to show IAB while already shown", "on screen" } }
            : std::vector<std::pair<std::string, std::string>> { { "Tried to hide IAB after it was closed.", "closed" },
                  { "Tried to hide IAB while already hidden", "off screen" } };
        std::vector<size_t> before;
        for (const auto& [line, state] : lines)
            before.push_back(newLogLines(line).size());
        call(action, json::array());
        std::string found;
        hybridtest::pumpUntil([&] {
            for (size_t i = 0; i < lines.size(); ++i)
                if (newLogLines(lines[i].first).size() > before[i])
                    found = lines[i].second;
            return !found.empty();
        }, 10s);
        return found.empty() ? std::string("not what views show") : found;
    }
};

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
    ASSERT_TRUE(waitForBrowsersShown(0));
    EXPECT_FALSE(headerShown());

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
    eval("window.leftPage = true; setTimeout(function () { location.reload(); }, 0) && true");
    ASSERT_TRUE(waitForLogLine("IAB.close() called but it was already closed.", before + 1));
    // The next test starts in the reloaded page, not in the one being left.
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return eval("document.readyState === 'complete' && !window.leftPage") == json(true); }, 30s));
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

TEST_F(BrowserPlugin, CookieClearingHoldsBackLaterOpeningsAndHappensWithoutAnAddressToo)
{
    browsertest::LocalHttpServer server;
    ASSERT_NE(server.port(), 0);
    auto setCookies = [&] {
        ASSERT_EQ(eval("clearAnswers()"), json(true));
        call("open", { server.url("/set-cookies"), "_blank", "hidden=yes" });
        ASSERT_TRUE(waitForEvent("loadstop"));
        closeAndWaitForExit();
        ASSERT_EQ(eval("clearAnswers()"), json(true));
    };
    // Two openings at once: the first's load waits for its cookies to go, and the second's waits
    // behind it (the first page is a local one, so that only the second reaches the server).
    setCookies();
    eval("browser('open', ['page.html', '_blank', 'clearcache=yes,hidden=yes']);"
         "browser('open', [" + json(server.url("/second")).dump() + ", '_blank', 'hidden=yes']) && true");
    ASSERT_TRUE(waitForEvent("loadstop"));
    ASSERT_TRUE(server.lastRequest("/second"));
    EXPECT_EQ(server.lastRequest("/second")->cookie, "") << "the second opening overtook the first one's clearing";
    EXPECT_EQ(answers().back(), answer("open", 1, event("loadstop", server.url("/second")), true)) << "the second opening wins";
    closeAndWaitForExit();

    // An address that forms no URL still clears the cookies.
    for (const char* option : { "clearcache=yes", "clearsessioncache=yes" }) {
        SCOPED_TRACE(option);
        setCookies();
        eval("browser('open', ['http://[::1', '_blank', '" + std::string(option) + ",hidden=yes']);"
             "browser('open', [" + json(server.url("/after")).dump() + ", '_blank', 'hidden=yes']) && true");
        ASSERT_TRUE(waitForEvent("loadstop"));
        ASSERT_TRUE(server.lastRequest("/after"));
        EXPECT_EQ(server.lastRequest("/after")->cookie, std::string(option) == "clearcache=yes" ? "" : "stored=1");
        closeAndWaitForExit();
    }
}

// Only a new page in the main web view ends the browser: its frames' loads do not.
TEST_F(BrowserPlugin, AFrameOfTheMainPageLoadingLeavesTheBrowserOpen)
{
    call("open", { "page.html", "_blank", "hidden=yes" });
    ASSERT_TRUE(waitForEvent("loadstop"));
    for (const char* source : { "page2.html", "page.html?again" }) {
        SCOPED_TRACE(source);
        EXPECT_EQ(eval(std::string("new Promise(function (done) { var f = document.getElementById('probe');"
                                   "if (!f) { f = document.createElement('iframe'); f.id = 'probe'; document.body.appendChild(f); }"
                                   "f.onload = function () { done(true); }; f.src = '")
                      + source + "'; })"),
            json(true));
    }
    EXPECT_EQ(inPage("'still open'"), "still open");
    for (const auto& answer : answers())
        EXPECT_NE(answer["message"].is_object() ? answer["message"]["type"] : json(), "exit");
    closeAndWaitForExit();
}

// Page calls each one main-loop turn after the other, in the orders that matter: a browser closed
// while its showing still waits for the screen before it to leave must not stay presented. Once the
// screens have settled, `views` lists exactly the browser the plug-in believes is on screen.
TEST_F(BrowserPlugin, AfterAnySequenceTheScreensMatchWhatThePluginBelieves)
{
    const json open = json::array({ "open", { "page.html", "_blank", "" } });
    const json openHidden = json::array({ "open", { "page.html", "_blank", "hidden=yes" } });
    const json show = json::array({ "show", json::array() });
    const json hide = json::array({ "hide", json::array() });
    const json close = json::array({ "close", json::array() });
    json rapidPairs = json::array();
    for (int i = 0; i < 30; ++i) {
        rapidPairs.push_back(open);
        rapidPairs.push_back(close);
    }
    struct Case {
        const char* name;
        json steps;
        const char* state;
    };
    const std::vector<Case> cases {
        { "open close open close", json::array({ open, close, open, close }), "closed" },
        { "thirty rapid pairs", rapidPairs, "closed" },
        { "open close open", json::array({ open, close, open }), "on screen" },
        { "hidden show hide show", json::array({ openHidden, show, hide, show }), nullptr },
        { "open hide show hide", json::array({ open, hide, show, hide }), nullptr },
        { "open hide close open", json::array({ open, hide, close, open }), "on screen" },
        { "hidden show close hidden", json::array({ openHidden, show, close, openHidden }), "off screen" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        runSequence(testCase.steps);
        int shown = -1;
        ASSERT_TRUE(hybridtest::pumpUntil([&] { return (shown = browsersShown()) >= 0; }, 20s)) << "the screens settle";
        EXPECT_LE(shown, 1);
        const std::string state = belief(shown);
        EXPECT_EQ(state == "on screen", shown == 1) << "views lists " << shown << " browsers, the plug-in believes " << state;
        // Whether a call runs before the deferred step of the one before it is the bridge's timing;
        // where it matters, any state will do as long as the screens show it.
        if (testCase.state) {
            EXPECT_EQ(state, testCase.state);
        }
        EXPECT_EQ(browsersShown(), shown) << "asking changed nothing";
        if (state != "closed")
            closeAndWaitForExit();
        ASSERT_TRUE(waitForBrowsersShown(0));
    }
}

// The exit event's callback opens the browser again at once: the new browser comes on screen, also
// when the one that exited was closed while its showing still waited for the screen before it to
// leave.
TEST_F(BrowserPlugin, AnOpeningFromTheExitCallbackComesOnScreen)
{
    const std::string reopenOnExit = "kestrin.exec('InAppBrowser', 'open', ['page.html', '_blank', ''], function (result) {"
                                     " if (result.message && result.message.type === 'exit') browser('open', ['page2.html', '_blank', '']); });";
    for (bool behindALeavingScreen : { false, true }) {
        SCOPED_TRACE(behindALeavingScreen ? "behind a leaving screen" : "alone");
        ASSERT_EQ(eval("clearAnswers()"), json(true));
        if (behindALeavingScreen) {
            call("open", { "page.html", "_blank", "" });
            ASSERT_TRUE(waitForBrowsersShown(1));
            ASSERT_EQ(eval("browser('close', []); setTimeout(function () { " + reopenOnExit
                          + " setTimeout(function () { browser('close', []); }, 0); }, 0); true"),
                json(true));
        } else {
            ASSERT_EQ(eval(reopenOnExit + " setTimeout(function () { browser('close', []); }, 0); true"), json(true));
        }
        ASSERT_TRUE(hybridtest::pumpUntil([] {
            for (const auto& answer : answers())
                if (answer["message"].is_object() && answer["message"]["type"] == "loadstop" && answer["message"]["url"] == www + "page2.html")
                    return true;
            return false;
        }, 20s));
        ASSERT_TRUE(waitForBrowsersShown(1));
        auto out = app->devicectl({ "views" });
        EXPECT_NE(out.out.find(json(www + "page2.html").dump()), std::string::npos) << "the browser on screen is the new one";
        EXPECT_EQ(belief(1), "on screen");
        closeAndWaitForExit();
    }
}
