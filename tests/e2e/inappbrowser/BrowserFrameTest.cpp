#include "BrowserApp.h"
#include "LocalHttpServer.h"

using namespace browsertest;

namespace {

// The browser screen on a page that holds a frame (frames.html, with inner.html in the frame).
// The pages come from a web server, so that the page may reach into its frame.
class BrowserFrames : public BrowserApp {
protected:
    static void SetUpTestSuite()
    {
        BrowserApp::SetUpTestSuite();
        server = new LocalHttpServer;
        site = server->url("/www/");
    }
    static void TearDownTestSuite()
    {
        delete server;
        BrowserApp::TearDownTestSuite();
    }

    void SetUp() override
    {
        BrowserApp::SetUp();
        reopen();
    }
    // Back to the page with the frame.
    static void reopen()
    {
        call("open", { site + "frames.html", "_blank", "hidden=yes" });
        ASSERT_TRUE(waitForLoadStop(site + "frames.html"));
        ASSERT_TRUE(waitForFrame(site + "inner.html"));
        ASSERT_EQ(eval("clearAnswers()"), json(true));
    }
    void TearDown() override
    {
        call("close", json::array());
        EXPECT_TRUE(waitForEvent("exit"));
    }

    // The events of the open call, without the call's own answer and the exit.
    static json events()
    {
        json out = json::array();
        for (const auto& answer : answers())
            if (answer["action"] == "open" && answer["message"].is_object() && answer["message"]["type"] != "exit")
                out.push_back(answer["message"]);
        return out;
    }
    static bool waitForLoadStop(const std::string& url)
    {
        return hybridtest::pumpUntil([&] {
            for (const auto& e : events())
                if (e["type"] == "loadstop" && e["url"] == url)
                    return true;
            return false;
        }, 20s);
    }
    // Waits until the frame shows `url`, loaded whole.
    static bool waitForFrame(const std::string& url)
    {
        return hybridtest::pumpUntil([&] {
            return inPage("(function(){var w=document.getElementById('inner').contentWindow;"
                          "return w.document.readyState=='complete'?w.location.href:''})()")
                == url;
        }, 20s);
    }
    // Runs script in the browser's page and waits for nothing.
    static void run(const std::string& script) { inject("injectScriptCode", script); }
    static inline LocalHttpServer* server = nullptr;
    static inline std::string site;

    static json startAndStop(const std::vector<std::string>& urls)
    {
        json out = json::array();
        for (const auto& url : urls) {
            out.push_back(event("loadstart", url));
            out.push_back(event("loadstop", url));
        }
        return out;
    }
};

const std::string inFrame = "document.getElementById('inner').contentWindow";

}

// Each navigation at top level gives one load start and one load stop with its address; the same
// navigation inside the frame gives no event at all.
TEST_F(BrowserFrames, TopLevelNavigationsAreReportedAndFrameNavigationsAreNot)
{
    struct Row {
        const char* name;
        std::string setUp;
        std::string action;
        // Top level: the addresses the page loads, in order. Inside the frame: none.
        std::vector<std::string> topLevel;
        // Inside the frame: the address the frame ends on.
        std::string frameEndsOn;
    };
    const std::string page2 = site + "page2.html";
    const Row rows[] {
        { "a link click", "", "document.getElementById('link').click()", { page2 }, "" },
        { "a link click in the frame", "", inFrame + ".document.getElementById('link').click()", {}, page2 },
        { "a form post", "", "document.getElementById('send').click()", { page2 }, "" },
        { "a form post in the frame", "", inFrame + ".document.getElementById('send').click()", {}, page2 },
        { "a script setting its own address", "", "location.href='page2.html?self'", { page2 + "?self" }, "" },
        { "a script in the frame setting its own address", "", inFrame + ".eval(\"location.href='page2.html?self'\")", {},
            page2 + "?self" },
        { "a meta refresh", "", "location.href='refresh.html'", { site + "refresh.html", page2 + "?refreshed" }, "" },
        { "a meta refresh in the frame", "", "document.getElementById('inner').src='refresh.html'", {}, page2 + "?refreshed" },
        { "the page setting the frame's source", "", "document.getElementById('inner').src='page2.html?src'", {}, page2 + "?src" },
        { "back", "document.getElementById('link').click()", "history.back()", { site + "frames.html" }, "" },
        { "back in the frame", inFrame + ".document.getElementById('link').click()", "history.back()", {}, site + "inner.html" },
        { "an address the frame shows", "", "location.href=document.getElementById('inner').src", { site + "inner.html" }, "" },
        { "the frame going to the address the page shows", "", inFrame + ".eval('location.href=parent.location.href')", {},
            site + "frames.html" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.setUp.empty()) {
            run(row.setUp);
            if (row.topLevel.empty())
                ASSERT_TRUE(waitForFrame(page2));
            else
                ASSERT_TRUE(waitForLoadStop(page2));
            ASSERT_EQ(eval("clearAnswers()"), json(true));
        }
        run(row.action);
        if (row.topLevel.empty()) {
            ASSERT_TRUE(waitForFrame(row.frameEndsOn));
            // An event for the frame's load would have come before the answer that shows it loaded.
            EXPECT_EQ(events(), json::array());
        } else {
            ASSERT_TRUE(waitForLoadStop(row.topLevel.back())) << events().dump();
            EXPECT_EQ(events(), startAndStop(row.topLevel));
        }
        reopen();
    }
}

// The view has no second window: a link to a new one loads in the screen, asked about once.
TEST_F(BrowserFrames, ALinkToANewWindowLoadsInTheScreenAndIsAskedAboutOnce)
{
    run("var a=document.createElement('a');a.href='page2.html';a.target='_blank';document.body.appendChild(a);a.click()");
    ASSERT_TRUE(waitForLoadStop(site + "page2.html")) << events().dump();
    EXPECT_EQ(events(), startAndStop({ site + "page2.html" }));
}

TEST_F(BrowserFrames, AnAddressWebKitLeavesUnescapedIsStillAskedAbout)
{
    run("var a=document.createElement('a');a.href='data:text/html,hello world';document.body.appendChild(a);a.click()");
    ASSERT_TRUE(hybridtest::pumpUntil([] { return events().size() >= 2; }, 20s)) << events().dump();
    auto all = events();
    EXPECT_EQ(all[0], event("loadstart", "data:text/html,hello%20world"));
    EXPECT_EQ(all[1]["url"], "data:text/html,hello%20world") << "the outcome names the address asked about";
}
