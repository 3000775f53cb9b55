/*
 * End-to-end tests of the in-app browser screen, driven two ways. One way uses the screen alone:
 * `HXQInAppBrowserViewController` is built by `makeScreen` with a `Recorder` as its navigation
 * delegate, and the recorder lists every load call as text. The other way goes through the
 * `HXQInAppBrowser` plug-in of a shell, with `RecordingServices` capturing every answer the shell
 * sends. Checks come from three places: the JSON that the `views` control command dumps, lines
 * read back from a shared log file from a byte mark taken by `logSize`, and the shared
 * `UserAgentLock`. Every wait pumps the run loop, so steps run in the order written.
 */
#include "Plugins/inappbrowser/HXQInAppBrowser.h"
#include "Plugins/inappbrowser/HXQInAppBrowserNavigationController.h"
#include "Plugins/inappbrowser/HXQInAppBrowserViewController.h"
#include "kestrin/PluginRegistry.h"
#include "kestrin/ShellServices.h"
#include "kestrin/ShellViewController.h"
#include "kestrin/UserAgentLock.h"
#include "platform/device/ControlCommands.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/uikit/ActivityIndicator.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewDump.h"
#include "platform/uikit/Window.h"
#include "platform/webkit/WebView.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Root of the test bundle; `BROWSER_TEST_BUNDLE` is supplied by the build, and the pages sit under
// its `www` folder.
const std::filesystem::path bundlePath = BROWSER_TEST_BUNDLE;

// Expected addresses are compared as `absoluteString()` of these file URLs, so the pages must be
// named exactly as in the bundle.
Url pageUrl(const std::string& name)
{
    return Url::fileUrl(bundlePath / "www" / name);
}

// Stands in for the plug-in: lets every load go on and writes down what the screen tells it.
class Recorder : public HXQInAppBrowserNavigationDelegate {
public:
    // Main-frame requests are written as "should <url>" and subframe requests as "frame <url>".
    // Because of this, `count("should")` sees only main-frame navigations. Returning true lets
    // every load proceed.
    bool webViewShouldStartLoad(WebView&, const URLRequest& request, NavigationType, bool isMainFrame) override
    {
        events.push_back(std::string(isMainFrame ? "should " : "frame ") + request.url().absoluteString());
        return true;
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    // Records the screen's address at the moment of the finish, not the web view's own address. An
    // empty string stands for a screen that is gone or has no address.
    void webViewDidFinishLoad(WebView&) override
    {
        // The screen is held weakly, so the recorder never keeps a screen alive; the agent-lock
        // test relies on a reset screen really going away.
        auto screen = this->screen.lock();
        events.push_back("finish " + (screen && screen->currentURL() ? screen->currentURL()->absoluteString() : std::string()));
        // This is the agent applied when the finish is told, or "" when none is applied. The
        // body-check test tells the browser agent from the shell agent by it.
        agentAtFinish = kestrin::UserAgentLock::shared().appliedAgent().value_or("");
        ++finishes;
    }
    // Only the numeric error code is kept, as "fail <code>".
    void webViewDidFailLoad(WebView&, const WebError& error) override { events.push_back("fail " + std::to_string(error.code)); }
    // As the plug-in does, the exit ends the screen's calls.
    void browserExit() override
    {
        events.push_back("exit");
        if (auto screen = this->screen.lock())
            screen->setNavigationDelegate({});
    }

    bool has(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
    size_t count(const std::string& prefix) const
    {
        return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.starts_with(prefix); });
    }

    // Set by `makeScreen` right after the screen is made, before any load can call back.
    std::weak_ptr<HXQInAppBrowserViewController> screen;
    // Ordered log of every delegate call. Tests clear it to start a fresh window of observation.
    std::vector<std::string> events;
    std::string agentAtFinish;
    // Counts finishes so a test can wait for exactly one more finish after resetting this to zero.
    int finishes { 0 };
};

// Runs a script and blocks by pumping the loop until the completion arrives. A script error comes
// back as the string "error: …", so it fails the caller's comparison instead of throwing. If no
// answer ever comes, the check at the pump fails and a null JSON value is returned.
nlohmann::json evaluate(WebView& webView, const std::string& script)
{
    bool done = false;
    nlohmann::json value;
    webView.evaluateJavaScript(script, [&](Result<nlohmann::json> result) {
        done = true;
        value = result.ok() ? result.value() : nlohmann::json("error: " + result.error());
    });
    EXPECT_TRUE(hybridtest::pumpUntil([&] { return done; })) << script;
    return value;
}

// The first view (depth first) that `match` accepts, or null.
const nlohmann::json* findView(const nlohmann::json& view, const std::function<bool(const nlohmann::json&)>& match)
{
    // Pre-order depth-first search: a view is tested before its subviews, and subviews are tested
    // in dump order.
    if (match(view))
        return &view;
    for (const auto& subview : view["subviews"])
        if (const auto* found = findView(subview, match))
            return found;
    return nullptr;
}

// Built through `ViewDump::rect`, so expected frames have the same JSON shape and number
// formatting as the dump itself.
nlohmann::json frameJson(double x, double y, double width, double height)
{
    return ViewDump::rect({ x, y, width, height });
}

class BrowserScreen : public ::testing::Test {
protected:
    // Runs once per suite, and the order matters. The home directory must be set before the device
    // folder is opened under it. The device settings need that folder. The log file collects every
    // "Setting the WebView's frame to" and "Open URL: " line the tests read back.
    static void SetUpTestSuite()
    {
        home = new hybridtest::TempDir;
        // Every file path below is built from this temporary home, so one suite's files never mix
        // with another's.
        FileManager::setHomeDirectory(home->path());
        ASSERT_TRUE(Bundle::setMainBundle(bundlePath).ok());
        auto device = DeviceFolder::open(home->path() / "device");
        ASSERT_TRUE(device.ok());
        // `DeviceFolder::current()` is what `setScreenSize` updates later, so it must be set
        // before any test runs.
        DeviceFolder::setCurrent(device.value());
        // With this mode, a URL handed to the system is logged, not opened. The marked-link test
        // reads these as "Open URL: " lines.
        ASSERT_TRUE(device.value()->settings().update({ { "openUrlMode", "log" } }).ok());
        ASSERT_TRUE(Log::setFile(home->path() / "log.txt"));
        // A short transition time keeps each present or dismiss, and each wait for
        // `isTransitionInProgress`, brief.
        ViewController::setAnimatedTransitionDuration(20ms);
        // Makes the `views` command available to `ControlCommands::dispatch` in `views()`.
        ViewDump::registerControlCommand();
        // Registered by name so a shell's configuration can create the plug-in for the
        // "InAppBrowser" service.
        kestrin::PluginRegistry::registerClass<HXQInAppBrowser>("HXQInAppBrowser");
    }

    // What `devicectl views` answers now.
    nlohmann::json views()
    {
        // The answer arrives through the responder callback, possibly later, so it starts null and
        // the pump waits until it is filled.
        nlohmann::json answer;
        // The responder is rooted at the test home, the same place the device folder and log live.
        ControlCommands::dispatch("views", {}, ControlResponder(home->path(), [&](const nlohmann::json& sent) { answer = sent; }));
        EXPECT_TRUE(hybridtest::pumpUntil([&] { return !answer.is_null(); }));
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        // Only the payload is returned; the "ok" flag has already been checked above.
        return answer["result"];
    }

    void TearDown() override
    {
        // Waits out any presentation still animating, so the next test does not start
        // mid-transition.
        hybridtest::pumpUntil([] { return !ViewController::isTransitionInProgress(); });
        // Drops the key window, so each test's own window is the only one in play.
        Application::sharedApplication().setKeyWindow(nullptr);
    }

    void setScreenSize(double width, double height)
    {
        // Both sizes go in one update. `makeWindow` then sizes its window from
        // `Screen::mainScreen().bounds()`.
        ASSERT_TRUE(DeviceFolder::current()->settings().update({ { "screenWidth", width }, { "screenHeight", height } }).ok());
    }

    // A window with a plain root screen, as the shell's would be.
    void makeWindow()
    {
        // Builds a new window and root each time; the frames test calls this once per case.
        window = Window::create(Screen::mainScreen().bounds());
        root = ViewController::create();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    std::shared_ptr<HXQInAppBrowserViewController> makeScreen(const std::string& options = {})
    {
        // The same option string the plug-in receives, e.g. "location=no,toolbarposition=bottom",
        // parsed into the record the screen keeps.
        auto record = HXQInAppBrowserOptions::parseOptions(options);
        // The first agent is the one the screen applies for normal pages; the second is the one
        // expected for a page without a body, as the body-check test shows.
        auto screen = HXQInAppBrowserViewController::create("BrowserAgent/1", "ShellAgent/1", record);
        // Replaces the fixture's recorder on every call. A test that makes several screens must
        // keep the earlier recorder itself and put it back before calling `waitForFinish`.
        recorder = std::make_shared<Recorder>();
        recorder->screen = screen;
        screen->setNavigationDelegate(recorder);
        // The plug-in's order on every opening.
        screen->showLocationBar(record->location);
        screen->showToolBar(record->toolbar, record->toolbarposition);
        return screen;
    }

    void present(const std::shared_ptr<HXQInAppBrowserViewController>& screen)
    {
        // Wraps the screen the way the plug-in presents it: inside a navigation container whose
        // bar is hidden and whose orientation questions go to the screen.
        auto container = HXQInAppBrowserNavigationController::create(screen);
        container->setOrientationDelegate(screen);
        container->setNavigationBarHidden(true);
        // Presented without animation, but the pump still waits for the transition flag to clear.
        root->presentViewController(container, false);
        PUMP_UNTIL(root->presentedViewController() == container && !ViewController::isTransitionInProgress());
    }

    void waitForFinish(const std::string& url)
    {
        // Waits for the exact text "finish <url>", so a finish of any other address does not
        // count.
        ASSERT_TRUE(hybridtest::pumpUntil([&] { return recorder->has("finish " + url); })) << "no finish of " << url;
    }

    static std::vector<std::string> logLinesSince(size_t offset, const std::string& prefix)
    {
        // The whole log is re-read on each call, which lets callers poll it inside `pumpUntil`.
        std::ifstream file(home->path() / "log.txt");
        std::stringstream text;
        text << file.rdbuf();
        // The offset is a byte count from `logSize`. It is clamped, so a mark past the end yields
        // no lines rather than throwing.
        std::string all = text.str().substr(std::min(offset, text.str().size()));
        std::vector<std::string> lines;
        std::istringstream in(all);
        // Only lines that start with the prefix are kept, with the prefix removed. For example,
        // "Setting the WebView's frame to {{0, 0}, {320, 529}}" becomes "{{0, 0}, {320, 529}}".
        for (std::string line; std::getline(in, line);)
            if (line.starts_with(prefix))
                lines.push_back(line.substr(prefix.size()));
        return lines;
    }
    static size_t logSize()
    {
        std::error_code error;
        // The error-code form does not throw. A missing log reads as size 0, so a mark taken then
        // covers the whole file.
        auto size = std::filesystem::file_size(home->path() / "log.txt", error);
        return error ? 0 : size;
    }

    // Shared by every test of the suite; set in `SetUpTestSuite`.
    static hybridtest::TempDir* home;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    std::shared_ptr<Recorder> recorder;
};

// Stays null until `SetUpTestSuite` runs.
hybridtest::TempDir* BrowserScreen::home = nullptr;

}

// Each case is one option string with three expectations: the web view's frame in the window, the
// frame lines logged while the options are applied, and whether the address label is hidden. Every
// case runs at two screen sizes on a fresh window.
TEST_F(BrowserScreen, FramesOnScreenFollowTheOptionsAtBothScreenSizes)
{
    struct Size2 {
        double W, H;
    };
    struct Case {
        const char* options;
        Rect (*webFrame)(double W, double H);
        // What `setWebViewFrame` logs while the options are applied; placing on appearing logs nothing.
        std::vector<std::string> (*logged)(double W, double H);
        // Compared with the dump's "hidden" flag of the address label, the second subview.
        bool labelHidden;
    };
    // Prints numbers the way the log does: 529 as "529" and 529.5 as "529.5".
    auto fmt = [](double v) {
        std::ostringstream out;
        out << v;
        return out.str();
    };
    // The case lambdas turn into plain function pointers and cannot capture anything. A static
    // local is reachable from them without capture.
    static std::function<std::string(double)> num = fmt;
    // The header offset is 39 in each expectation. At 320x568, "location=no" expects a logged
    // frame of "{{0, 0}, {320, 529}}" while the web view sits at y 39 in the window.
    // "toolbarposition=Top" is expected to place the web view like "bottom", not like the default.
    const Case cases[] {
        { "", [](double W, double H) { return Rect { 0, 39, W, H - 39 }; }, [](double, double) { return std::vector<std::string> {}; }, false },
        { "toolbarposition=bottom", [](double W, double H) { return Rect { 0, 0, W, H - 39 }; },
            [](double, double) { return std::vector<std::string> {}; }, false },
        { "toolbarposition=Top", [](double W, double H) { return Rect { 0, 0, W, H - 39 }; },
            [](double, double) { return std::vector<std::string> {}; }, false },
        { "location=no", [](double W, double H) { return Rect { 0, 39, W, H - 39 }; },
            [](double W, double H) { return std::vector<std::string> { "{{0, 0}, {" + num(W) + ", " + num(H - 39) + "}}" }; }, true },
        { "toolbar=no", [](double W, double H) { return Rect { 0, 39, W, H }; },
            [](double W, double H) { return std::vector<std::string> { "{{0, 0}, {" + num(W) + ", " + num(H) + "}}" }; }, false },
        { "toolbar=no,toolbarposition=bottom", [](double W, double H) { return Rect { 0, 0, W, H }; },
            [](double W, double H) { return std::vector<std::string> { "{{0, 0}, {" + num(W) + ", " + num(H) + "}}" }; }, false },
    };
    // Sets the name shown as the header's title; it is checked against the name label below.
    browserAppName() = "第三方应用";
    // The sizes are those of two phone screens; size 375x667 is put back after the loop.
    for (Size2 size : { Size2 { 320, 568 }, Size2 { 375, 667 } }) {
        setScreenSize(size.W, size.H);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(int(size.W)) + "x" + std::to_string(int(size.H)) + " options \"" + c.options + "\"");
            makeWindow();
            // The mark is taken before the screen exists, so frame lines logged while the options
            // are applied count, while presenting is expected to log nothing.
            size_t mark = logSize();
            auto screen = makeScreen(c.options);
            present(screen);
            EXPECT_EQ(logLinesSince(mark, "Setting the WebView's frame to "), c.logged(size.W, size.H));

            const double W = size.W, H = size.H;
            auto dump = views();
            const auto& screens = dump["screens"];
            // The root screen plus the presented navigation container.
            ASSERT_EQ(screens.size(), 2u) << screens.dump();
            EXPECT_EQ(screens[1]["class"], "HXQInAppBrowserNavigationController");
            EXPECT_EQ(screens[1]["children"][0]["class"], "HXQInAppBrowserViewController");
            EXPECT_EQ(dump["statusBar"]["style"], "default");
            // Found by its owning view controller, so the search does not depend on where the
            // screen's view sits in the window.
            const auto* rootView = findView(dump["window"], [](const nlohmann::json& v) { return v.value("viewController", "") == "HXQInAppBrowserViewController"; });
            ASSERT_TRUE(rootView);
            EXPECT_EQ((*rootView)["frameInWindow"], frameJson(0, 0, W, H));
            EXPECT_EQ((*rootView)["backgroundColor"], ViewDump::color(Color::redColor()));
            const auto& parts = (*rootView)["subviews"];
            std::vector<std::string> classes;
            for (const auto& part : parts)
                classes.push_back(part["class"]);
            // The order is fixed, and later indices depend on it. Index 3 is the header and 4 the
            // divider, and the back-arrow test reaches the button as
            // `subviews()[3]->subviews()[0]`.
            ASSERT_EQ(classes, (std::vector<std::string> { "WebView", "Label", "ActivityIndicator", "View", "View" }));
            Rect web = c.webFrame(W, H);
            EXPECT_EQ(parts[0]["frameInWindow"], frameJson(web.x(), web.y(), web.width(), web.height()));
            EXPECT_EQ(parts[1]["hidden"], c.labelHidden);
            // The address label keeps zero height in every case, hidden or not.
            EXPECT_EQ(parts[1]["frame"]["height"], 0);
            // Worked example: at 320x568 the spinner is expected at (160, 264.5), since (568 - 39)
            // / 2 = 264.5. This position does not follow the options.
            EXPECT_EQ(parts[2]["frameInWindow"], frameJson(W / 2, (H - 39) / 2, 20, 20)) << "the spinner keeps its place of creation";
            const auto& header = parts[3];
            const auto& divider = parts[4];
            // The header covers the top 59 points, and the 1-point divider sits directly under it
            // at y 59.
            EXPECT_EQ(header["frameInWindow"], frameJson(0, 0, W, 59));
            EXPECT_EQ(header["backgroundColor"], ViewDump::color(Color::rgba(248.0 / 255, 248.0 / 255, 248.0 / 255, 1)));
            EXPECT_EQ(divider["frameInWindow"], frameJson(0, 59, W, 1));
            EXPECT_EQ(divider["backgroundColor"], ViewDump::color(Color::rgba(240.0 / 255, 240.0 / 255, 240.0 / 255, 1)));
            ASSERT_EQ(header["subviews"].size(), 2u);
            const auto& back = header["subviews"][0];
            const auto& name = header["subviews"][1];
            EXPECT_EQ(back["class"], "Button");
            EXPECT_EQ(back["frameInWindow"], frameJson(0, 30, 60, 20));
            ASSERT_EQ(back["subviews"].size(), 1u);
            EXPECT_EQ(back["subviews"][0]["frameInWindow"], frameJson(13, 33, 17, 17));
            EXPECT_EQ(back["subviews"][0]["image"], "backArrow1.png");
            EXPECT_EQ(name["class"], "Label");
            // A 200-wide label centred horizontally: at width 375 it starts at x 87.5.
            EXPECT_EQ(name["frameInWindow"], frameJson((W - 200) / 2, 30, 200, 20));
            EXPECT_EQ(name["text"], "第三方应用");
            EXPECT_EQ(name["textAlignment"], "center");
            // Dismissed without animation, with a wait for the transition to finish, so the next
            // case's root has nothing presented.
            root->dismissViewController(false);
            PUMP_UNTIL(!root->presentedViewController() && !ViewController::isTransitionInProgress());
        }
    }
    // Leaves the device at 375x667 for the tests that follow.
    setScreenSize(375, 667);
}

// The screen is never presented here, so only explicit calls can move or log the web view.
TEST_F(BrowserScreen, OnlyRequestedChangesMoveTheWebViewAndEachLogsOnce)
{
    makeWindow();
    auto screen = makeScreen();
    size_t mark = logSize();
    // This call and the next request the state the record already holds. They are expected to log
    // nothing.
    screen->showLocationBar(true);
    screen->showToolBar(true, "bottom");
    EXPECT_TRUE(logLinesSince(mark, "Setting the WebView's frame to ").empty()) << "nothing to change, nothing logged";
    // The explicit frame is logged once. `rePositionViews` then leaves the log unchanged, so
    // exactly one line is expected.
    screen->setWebViewFrame({ 0, 39, 320, 529.5 });
    screen->rePositionViews();
    // The half point in 529.5 shows that fractions are logged as given, not rounded.
    EXPECT_EQ(logLinesSince(mark, "Setting the WebView's frame to "), std::vector<std::string> { "{{0, 39}, {320, 529.5}}" });

    // The title is set by the caller; the style and tint are expected fixed values.
    screen->setCloseButtonTitle("Fertig");
    ASSERT_NE(screen->closeButton(), nullptr);
    EXPECT_EQ(screen->closeButton()->title(), "Fertig");
    EXPECT_EQ(screen->closeButton()->style(), BarButtonItemStyle::Bordered);
    EXPECT_EQ(screen->closeButton()->tintColor(), Color::rgba(60.0 / 255, 136.0 / 255, 230.0 / 255, 1));
    // Neither a toolbar object nor a title label is expected to exist on this screen.
    EXPECT_EQ(screen->toolbar(), nullptr);
    EXPECT_EQ(screen->titleLabel(), nullptr);

    // Autorotation is reported as allowed and landscape-left is accepted. The supported mask is
    // still portrait only.
    EXPECT_TRUE(screen->shouldAutorotate());
    EXPECT_EQ(screen->supportedInterfaceOrientations(), InterfaceOrientationMaskPortrait);
    EXPECT_TRUE(screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    // The status bar offset is expected to be 20 points.
    EXPECT_EQ(screen->getStatusBarOffset(), 20.0f);
}

// Links are clicked from inside a loaded page. The table lists, for each link, what the system is
// expected to receive. The upper-case value, a fragment, a repeated marker ending in "no", and a
// marker that is the only query item are all expected to load in the screen instead.
TEST_F(BrowserScreen, MarkedLinksGoToTheSystemAndLeaveTheCurrentAddressAlone)
{
    makeWindow();
    auto screen = makeScreen();
    const std::string base = pageUrl("page2.html").absoluteString();
    struct Case {
        std::string link;
        std::optional<std::string> system; // what the system is handed; absent: the link loads in the screen
    };
    // For example, "page2.html?x=1&__open-system-browser__=true" hands the system
    // "page2.html?x=1", with the marker and its "&" removed.
    const Case cases[] {
        { base + "?x=1&__open-system-browser__=true", base + "?x=1" },
        { base + "?__open-system-browser__=true&x=1", base + "?__open-system-browser__=true" },
        { base + "&__open-system-browser__=true", base },
        { base + "?x=1&__open-system-browser__=TRUE", std::nullopt },
        { base + "?x=1&__open-system-browser__=true#top", std::nullopt },
        { base + "?x=1&__open-system-browser__=true&__open-system-browser__=no", std::nullopt },
        { base + "?__open-system-browser__=true", std::nullopt },
    };
    const std::string home = pageUrl("page.html").absoluteString();
    // Every case starts from page.html; the branch that loads the link navigates back here before
    // the next case.
    screen->navigateTo(pageUrl("page.html"));
    waitForFinish(home);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        recorder->events.clear();
        size_t mark = logSize();
        // Creates a link and clicks it, so the navigation comes from a click, unlike the script
        // assignment at the end. Dumping the link as JSON yields a quoted JavaScript string
        // literal.
        evaluate(*screen->webView(), "(function(){var a=document.createElement('a');a.href=" + nlohmann::json(c.link).dump()
                + ";document.body.appendChild(a);a.click();return true})()");
        if (c.system) {
            // Waits for the system hand-off to reach the log before checking what it was given.
            ASSERT_TRUE(hybridtest::pumpUntil([&] { return !logLinesSince(mark, "Open URL: ").empty(); }));
            EXPECT_EQ(logLinesSince(mark, "Open URL: "), std::vector<std::string> { *c.system });
            // Gives any unwanted load a moment to show before checking that the address did not
            // change.
            hybridtest::pumpFor(100ms);
            EXPECT_EQ(screen->currentURL()->absoluteString(), home);
            EXPECT_EQ(recorder->count("should"), 0u) << "the plug-in is not asked, so no load start reaches the page";
        } else {
            // The link is normalised through `Url::parse`, so the comparison matches the form the
            // screen reports.
            auto expected = Url::parse(c.link)->absoluteString();
            ASSERT_TRUE(hybridtest::pumpUntil([&] { return recorder->has("should " + expected); }));
            EXPECT_EQ(screen->currentURL()->absoluteString(), expected);
            EXPECT_TRUE(logLinesSince(mark, "Open URL: ").empty());
            // Restores page.html, so the next click again starts from the home page.
            screen->navigateTo(pageUrl("page.html"));
            waitForFinish(home);
        }
    }

    // The same marked address set by script loads in the screen.
    recorder->events.clear();
    // The same marked form as the first case, but assigned to `location.href` rather than clicked.
    std::string marked = base + "?x=1&__open-system-browser__=true";
    evaluate(*screen->webView(), "location.href=" + nlohmann::json(marked).dump() + ";true");
    waitForFinish(marked);
    // Closes the screen so its agent lock is handed back before the next test.
    screen->close();
}

// The test takes the agent lock first, so every screen here must wait in line. Token 0 means no
// token.
TEST_F(BrowserScreen, AScreenWaitsForTheAgentLockAndNeverKeepsItAfterClosing)
{
    auto& lock = kestrin::UserAgentLock::shared();
    ASSERT_FALSE(lock.isHeld());
    kestrin::UserAgentLock::Token holder = 0;
    // The callback is expected to run at once while the lock is free, filling the token before the
    // check below.
    lock.acquireAgentLock([&](kestrin::UserAgentLock::Token token) { holder = token; });
    ASSERT_NE(holder, 0);

    makeWindow();
    auto first = makeScreen();
    auto firstRecorder = recorder;
    first->navigateTo(pageUrl("page.html"));
    // Replaces the address the first screen is waiting to load. It does not add a second waiter.
    first->navigateTo(pageUrl("page2.html"));
    EXPECT_TRUE(first->isWaitingForAgentLock());
    EXPECT_EQ(lock.waitingCount(), 1u) << "a later navigation replaces the waiting address, it does not queue again";
    // Nothing loads while a screen waits; the web view has no address yet.
    EXPECT_FALSE(first->webView()->url());

    // A second screen that closes while it waits, and a third that goes away while it waits.
    auto second = makeScreen();
    second->navigateTo(pageUrl("page.html"));
    auto third = makeScreen();
    third->navigateTo(pageUrl("page.html"));
    // One waiter for each of the three screens.
    EXPECT_EQ(lock.waitingCount(), 3u);
    second->close();
    // The third screen is destroyed while still waiting, with no close.
    third.reset();

    // On release the lock goes to the first screen. Its agent is applied at once, before any load
    // runs.
    lock.releaseAgentLock(holder);
    EXPECT_NE(first->userAgentLockToken(), 0);
    EXPECT_EQ(lock.appliedAgent(), "BrowserAgent/1");
    // `makeScreen` replaced the fixture's recorder twice; `waitForFinish` must watch the first
    // screen's again.
    recorder = firstRecorder;
    waitForFinish(pageUrl("page2.html").absoluteString());
    // page.html was replaced before it could load, so only page2.html starts a main-frame load.
    EXPECT_EQ(firstRecorder->count("should"), 1u) << "only the replaced address loads";

    // Later navigations load at once under the lock the screen holds.
    first->navigateTo(pageUrl("page.html"));
    // No waiting this time: the screen already holds the lock.
    waitForFinish(pageUrl("page.html").absoluteString());

    // Closing gives the token back and clears the address. The lock is left with no holder and no
    // waiter, including the closed and destroyed screens.
    first->close();
    EXPECT_EQ(first->userAgentLockToken(), 0);
    EXPECT_FALSE(lock.isHeld()) << "the closed and the released screens gave the lock straight back";
    EXPECT_EQ(lock.waitingCount(), 0u);
    EXPECT_EQ(second->userAgentLockToken(), 0);
    EXPECT_FALSE(first->currentURL());
}

// data.xml stands for a page without a body; a normal page keeps the browser agent at its finish.
TEST_F(BrowserScreen, APageWithoutABodyGetsTheShellAgentBeforeItsFinishIsTold)
{
    makeWindow();
    auto screen = makeScreen();
    screen->navigateTo(pageUrl("page.html"));
    waitForFinish(pageUrl("page.html").absoluteString());
    // page.html finishes under the browser agent.
    EXPECT_EQ(recorder->agentAtFinish, "BrowserAgent/1");

    screen->navigateTo(pageUrl("data.xml"));
    waitForFinish(pageUrl("data.xml").absoluteString());
    // For the bodyless page, the shell agent is already applied when the finish is told.
    EXPECT_EQ(recorder->agentAtFinish, "ShellAgent/1");
    EXPECT_NE(screen->userAgentLockToken(), 0) << "the lock stays with the screen";

    // A finish whose body check has not answered yet is sent before anything that follows, once.
    recorder->events.clear();
    // A finish is called directly. Its body check answers later, so nothing is told yet.
    screen->didFinishLoad(*screen->webView());
    EXPECT_TRUE(recorder->events.empty()) << "the finish waits for the body check";
    // Closing tells the held finish first and then "exit", in that order, each once.
    screen->close();
    const std::vector<std::string> expected { "finish " + pageUrl("data.xml").absoluteString(), "exit" };
    EXPECT_EQ(recorder->events, expected);
    // Waits long enough for the body check's late answer to arrive.
    hybridtest::pumpFor(200ms);
    EXPECT_EQ(recorder->events, expected) << "the body check's late answer sends nothing more";
}

// Loads in subframes must not reach the delegate as main-frame loads or start events, and must not
// change the screen's address.
TEST_F(BrowserScreen, FrameLoadsLeaveTheCurrentAddressAlone)
{
    // Lets frames point at this custom scheme, so such loads reach the delegate as "frame" events.
    WebView::registerURLScheme("hybrid-frame-test");
    makeWindow();
    auto screen = makeScreen();
    const std::string home = pageUrl("page.html").absoluteString();
    screen->navigateTo(pageUrl("page.html"));
    waitForFinish(home);
    recorder->events.clear();

    struct Case {
        const char* name;
        std::string script;
        std::string lastFrameLoad;
    };
    const std::string p2 = pageUrl("page2.html").absoluteString();
    // Each case names the last frame load to wait for. Events are not cleared between cases, so
    // the zero counts below cover every case so far. A relative 'page2.html?b' resolves against
    // page.html into the bundle's page2.html with "?b".
    const Case cases[] {
        { "a frame made without a source", "var f=document.createElement('iframe');document.body.appendChild(f);", "about:blank" },
        { "a frame made without a source and pointed elsewhere at once",
            "var k=document.createElement('iframe');document.body.appendChild(k);k.src='hybrid-frame-test://cb/0';", "hybrid-frame-test://cb/0" },
        { "a custom-scheme frame", "var g=document.createElement('iframe');g.id='bridge';document.body.appendChild(g);"
                                    "g.src='hybrid-frame-test://cb/1';",
            "hybrid-frame-test://cb/1" },
        { "a custom-scheme frame changed twice in one turn",
            "var b=document.getElementById('bridge');b.src='hybrid-frame-test://cb/2';b.src='hybrid-frame-test://cb/3';",
            "hybrid-frame-test://cb/3" },
        { "a page frame changed twice in one turn",
            "var h=document.createElement('iframe');document.body.appendChild(h);h.src='page2.html?a';h.src='page2.html?b';",
            p2 + "?b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The function wrapper keeps the `var` names local to each script and returns true as the
        // evaluation's value.
        evaluate(*screen->webView(), "(function(){" + c.script + "return true})()");
        ASSERT_TRUE(hybridtest::pumpUntil([&] { return recorder->has("frame " + c.lastFrameLoad); })) << ::testing::PrintToString(recorder->events);
        // A pause after the awaited frame load lets any stray main-frame call or start event
        // arrive before the counts are checked.
        hybridtest::pumpFor(150ms);
        EXPECT_EQ(recorder->count("should"), 0u) << ::testing::PrintToString(recorder->events);
        EXPECT_EQ(recorder->count("start"), 0u);
        EXPECT_EQ(screen->currentURL()->absoluteString(), home);
    }
    screen->close();
}

// With history, the arrow goes back one page. Without history, it closes the screen.
TEST_F(BrowserScreen, TheBackArrowGoesBackOrClosesTheScreen)
{
    makeWindow();
    auto screen = makeScreen();
    present(screen);
    // Header at subview 3, back button as its first subview, in the layout the frames test checks.
    auto back = std::dynamic_pointer_cast<Button>(screen->view()->subviews()[3]->subviews()[0]);
    ASSERT_TRUE(back);

    screen->navigateTo(pageUrl("page.html"));
    waitForFinish(pageUrl("page.html").absoluteString());
    screen->navigateTo(pageUrl("page2.html"));
    waitForFinish(pageUrl("page2.html").absoluteString());
    // Reset so the wait below stops at the finish of going back.
    recorder->finishes = 0;
    // One page of history remains, so this goes back to page.html without exit or dismissal.
    back->sendActionsForControlEvents(ControlEventTouchUpInside);
    PUMP_UNTIL(recorder->finishes == 1);
    EXPECT_EQ(screen->currentURL()->absoluteString(), pageUrl("page.html").absoluteString());
    EXPECT_FALSE(recorder->has("exit"));
    EXPECT_NE(root->presentedViewController(), nullptr);

    // The second screen is made while the first still holds the lock, so its navigation waits.
    auto fresh = makeScreen();
    auto freshRecorder = recorder;
    // This does not load yet; it loads only after the first screen closes and gives the lock back.
    fresh->navigateTo(pageUrl("page2.html"));
    // The first screen still holds the lock; it closes by its arrow once it has no history left.
    back->sendActionsForControlEvents(ControlEventTouchUpInside);
    // The first screen has no history left, so its arrow closed and dismissed it.
    PUMP_UNTIL(!root->presentedViewController() && !ViewController::isTransitionInProgress());
    // `waitForFinish` must watch the second screen's recorder, which `makeScreen` stored last.
    recorder = freshRecorder;
    waitForFinish(pageUrl("page2.html").absoluteString());
    auto freshBack = std::dynamic_pointer_cast<Button>(fresh->view()->subviews()[3]->subviews()[0]);
    // The second screen has a single page and was never presented. Its arrow is still expected to
    // tell "exit" at once, without pumping.
    freshBack->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_TRUE(freshRecorder->has("exit"));
}

namespace {

// The shell's services with every answer written down.
class RecordingServices : public kestrin::ShellServices {
public:
    using kestrin::ShellServices::ShellServices;
    // Keeps each callback reference with the message, then forwards to the shell, so normal
    // delivery still happens.
    void sendResult(const kestrin::CallResult& result, const std::string& callbackRef) override
    {
        sent.emplace_back(callbackRef, result.messageOrNull());
        kestrin::ShellServices::sendResult(result, callbackRef);
    }
    // In delivery order; tests clear it to look at a later stretch alone.
    std::vector<std::pair<std::string, nlohmann::json>> sent;
};

// Builds a call as the page bridge would. The plug-in class, service name and action are fixed,
// and the callback reference is free for the test to choose.
kestrin::PluginCommand browserCommand(const std::string& callbackRef, const std::string& action, nlohmann::json args)
{
    return kestrin::PluginCommand(callbackRef, "HXQInAppBrowser", action, std::move(args), "InAppBrowser");
}

}

// The page bridge only makes callback identifiers of the accepted form; these come straight to the
// plug-in, as a bridge of another make could send them.
TEST_F(BrowserScreen, InjectionsWithoutAnAcceptedReferenceRunUnwrappedAndAnswerNothing)
{
    // The shell is not put in a window; loading its view is enough to start its page.
    auto shell = kestrin::ShellViewController::create();
    auto services = std::make_shared<RecordingServices>(shell);
    shell->setShellServices(services);
    shell->setConfigurationPath(bundlePath / "shell.json");
    shell->view();
    // Waits until the shell's own page has loaded before the plug-in is asked for.
    PUMP_UNTIL(shell->webView()->url() && !shell->webView()->isLoading());
    auto plugin = std::dynamic_pointer_cast<HXQInAppBrowser>(shell->pluginForService("InAppBrowser"));
    ASSERT_TRUE(plugin);
    // Opened hidden, so the screen never goes on screen in this test.
    plugin->open(browserCommand("InAppBrowser1", "open", { pageUrl("page.html").absoluteString(), "_blank", "hidden=yes" }));
    auto screen = plugin->inAppBrowserViewController();
    ASSERT_TRUE(screen);
    // Waits for the load-stop event, then clears, so the checks below see only answers to the
    // injections.
    PUMP_UNTIL(std::any_of(services->sent.begin(), services->sent.end(), [](const auto& s) { return s.second.is_object() && s.second["type"] == "loadstop"; }));
    services->sent.clear();

    // A quote in a reference would break out of the template into the third-party page.
    for (const std::string reference : { "INVALID", "InAppBrowser1/'+(window.brokeOut=1)+'", "Other5", "InAppBrowser12345678901" })
        plugin->injectScriptCode(browserCommand(reference, "injectScriptCode", { "window.ran = (window.ran || 0) + 1" }));
    // The quote in the reference tries to end the string; the page's `brokeOut` check below shows
    // the reference never reached the page as code.
    plugin->injectStyleCode(browserCommand("InAppBrowser1'+(window.brokeOut=2)+'", "injectStyleCode", { "h1 { letter-spacing: 3px; }" }));
    plugin->injectScriptFile(browserCommand("INVALID", "injectScriptFile", { "inject.js" }));
    // "window.ran" of 4 means every one of the four script injections ran. The style took effect,
    // and the quoted references ran nothing.
    EXPECT_EQ(evaluate(*screen->webView(), "[window.ran, window.brokeOut === undefined, getComputedStyle(document.querySelector('h1')).letterSpacing]"),
        nlohmann::json({ 4, true, "3px" }));
    // The injected file runs later, so this polls until it has set its flag.
    PUMP_UNTIL(evaluate(*screen->webView(), "window.injectedFile === 1") == true);
    hybridtest::pumpFor(200ms);
    // The pause gives late answers time to arrive before checking that none came.
    EXPECT_TRUE(services->sent.empty()) << "nothing answers a reference of no accepted form";

    // A page that points a frame at the open call's reference, or at one never injected, is answered
    // nothing either; an injection with a callback is answered once.
    plugin->injectScriptCode(browserCommand("InAppBrowser7", "injectScriptCode", { "1 + 2" }));
    // An accepted reference with a script gets its result back.
    PUMP_UNTIL(!services->sent.empty());
    // Each frame points at the plug-in's callback scheme with a reference and an encoded payload.
    // The open call's reference, the injection already answered, and a reference never injected
    // all get no answer.
    evaluate(*screen->webView(), "['InAppBrowser1', 'InAppBrowser7', 'InAppBrowser8'].forEach(function (r) { var f = document.createElement('iframe');"
                                 "f.src = 'vaq-iab://' + r + '/%5B%22forged%22%5D'; document.body.appendChild(f); }); true");
    hybridtest::pumpFor(300ms);
    ASSERT_EQ(services->sent.size(), 1u);
    // The single answer is the injection's own result, 1 + 2 = 3, wrapped in an array.
    EXPECT_EQ(services->sent[0], std::make_pair(std::string("InAppBrowser7"), nlohmann::json({ 3 })));

    // Closing answers the open call's reference with an exit event, last.
    plugin->close(nullptr);
    EXPECT_EQ(services->sent.back(), std::make_pair(std::string("InAppBrowser1"), nlohmann::json({ { "type", "exit" } })));
}

namespace {

// The browser plug-in of a shell whose view controller is the window's root, with every answer
// written down.
class BrowserPluginRules : public BrowserScreen {
protected:
    // The shell is the window's root, so screens the plug-in presents are presented on the shell.
    // `makeWindow` is not used here.
    void SetUp() override
    {
        shell = kestrin::ShellViewController::create();
        services = std::make_shared<RecordingServices>(shell);
        shell->setShellServices(services);
        shell->setConfigurationPath(bundlePath / "shell.json");
        window = Window::create(Screen::mainScreen().bounds());
        window->setRootViewController(shell);
        window->makeKeyAndVisible();
        // Waits for the shell's page, the same readiness the injection test waits for.
        PUMP_UNTIL(shell->webView()->url() && !shell->webView()->isLoading());
        plugin = std::dynamic_pointer_cast<HXQInAppBrowser>(shell->pluginForService("InAppBrowser"));
        ASSERT_TRUE(plugin);
    }
    void TearDown() override
    {
        // Closes only a screen still open; a test may already have closed its screen.
        if (plugin->inAppBrowserViewController())
            plugin->close(nullptr);
        // Waits for any dismissal to end before the base clears the key window.
        PUMP_UNTIL(!shell->presentedViewController() && !ViewController::isTransitionInProgress());
        BrowserScreen::TearDown();
    }

    void open(const std::string& reference, nlohmann::json args) { plugin->open(browserCommand(reference, "open", std::move(args))); }
    // What was sent to one callback, in order.
    std::vector<nlohmann::json> sentTo(const std::string& reference) const
    {
        // Messages are copied in delivery order, keeping only those sent to one reference.
        std::vector<nlohmann::json> out;
        for (const auto& [to, message] : services->sent)
            if (to == reference)
                out.push_back(message);
        return out;
    }
    // True if any object message to the reference has this "type", e.g. "loadstop".
    bool hasEvent(const std::string& reference, const std::string& type) const
    {
        auto all = sentTo(reference);
        return std::any_of(all.begin(), all.end(), [&](const nlohmann::json& m) { return m.is_object() && m["type"] == type; });
    }
    // Counts as on screen only once the presentation has finished animating.
    bool onScreen() const
    {
        return shell->presentedViewController() && !ViewController::isTransitionInProgress();
    }
    // The title in the screen's header.
    static std::string title(HXQInAppBrowserViewController& screen)
    {
        // Finds the header by its frame, y 0 and height 59, and returns the first label in it. "no
        // header" is returned when no such view exists.
        for (const auto& view : screen.view()->subviews())
            if (view->frame().y() == 0 && view->frame().height() == 59)
                for (const auto& part : view->subviews())
                    if (auto label = std::dynamic_pointer_cast<Label>(part))
                        return label->text();
        return "no header";
    }

    std::shared_ptr<kestrin::ShellViewController> shell;
    std::shared_ptr<RecordingServices> services;
    std::shared_ptr<HXQInAppBrowser> plugin;
};

}

// The table's expectations: a missing key, or one spelled "AppName", gives "第三方应用". An empty value
// gives an empty title. "a=b" keeps everything after the first "=". A key that ends in "appName",
// as "myappName", counts.
TEST_F(BrowserPluginRules, TheAppNameItemTitlesEachNewScreen)
{
    struct Case {
        const char* options;
        std::string title;
    };
    const Case cases[] {
        { "location=no,appName=Shop", "Shop" },
        { "", "第三方应用" },
        { "location=yes,appName=", "" },
        { "appName=a=b,hidden=yes", "a=b" },
        { "AppName=Other", "第三方应用" },
        { "myappName=Word,location=no", "Word" },
    };
    const std::string page = pageUrl("page.html").absoluteString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        services->sent.clear();
        // Each case reuses reference InAppBrowser1 on a freshly opened screen, since the previous
        // one was closed and dismissed.
        open("InAppBrowser1", { page, "_blank", c.options });
        auto screen = plugin->inAppBrowserViewController();
        ASSERT_TRUE(screen);
        EXPECT_EQ(title(*screen), c.title);
        // The shared name follows every opening, including the reset to "第三方应用" when the option is
        // absent.
        EXPECT_EQ(browserAppName(), c.title);
        std::string options = c.options;
        EXPECT_EQ(screen->addressLabel()->isHidden(), options.find("location=no") != std::string::npos) << "the options apply too";
        // The saved style stays -1 only for a hidden screen, which never replaced the status bar
        // style.
        EXPECT_EQ(plugin->previousStatusBarStyle() == -1, options.find("hidden=yes") != std::string::npos)
            << "the screen goes on screen unless hidden";
        PUMP_UNTIL(hasEvent("InAppBrowser1", "loadstop"));
        plugin->close(nullptr);
        // Waits for dismissal so the next case opens a new screen instead of reusing this one.
        PUMP_UNTIL(!shell->presentedViewController() && !ViewController::isTransitionInProgress());
    }
}

// A second open while a screen is showing does not make a new screen. Its options are applied to
// the existing screen, but the title and the kept record stay those of the first opening.
TEST_F(BrowserPluginRules, ASecondOpenReusesTheScreenWithItsFirstTitleAndRecord)
{
    open("InAppBrowser1", { pageUrl("page.html").absoluteString(), "_blank", "appName=First,toolbarposition=top" });
    auto screen = plugin->inAppBrowserViewController();
    PUMP_UNTIL(onScreen() && hasEvent("InAppBrowser1", "loadstop"));
    // The mark is taken after the first screen is on screen, so only the second open's log line is
    // counted.
    size_t mark = logSize();

    const std::string second = pageUrl("page2.html").absoluteString();
    open("InAppBrowser2", { second, "_blank", "appName=Second,location=no,toolbarposition=bottom" });
    EXPECT_EQ(plugin->inAppBrowserViewController(), screen) << "the open screen is reused";
    EXPECT_EQ(title(*screen), "First");
    EXPECT_EQ(browserAppName(), "Second") << "the name is taken all the same, for the next new screen";
    EXPECT_EQ(screen->browserOptions()->toolbarposition, "top") << "the screen keeps the record it was made with";
    EXPECT_TRUE(screen->browserOptions()->location);
    EXPECT_TRUE(screen->addressLabel()->isHidden()) << "while the new opening's options are applied";
    // The agent is expected to be the default agent with " BrowserTest/1" added, whichever opening
    // set its options.
    EXPECT_EQ(screen->userAgent(), kestrin::UserAgentLock::defaultAgent() + " BrowserTest/1");
    PUMP_UNTIL(hasEvent("InAppBrowser2", "loadstop"));
    // The second open tries to show the screen again; exactly one line says so.
    EXPECT_EQ(logLinesSince(mark, "Tried to show IAB while already shown").size(), 1u);
    auto events = sentTo("InAppBrowser2");
    ASSERT_EQ(events.size(), 3u);
    // A null message is how open answers success.
    EXPECT_EQ(events[0], nullptr) << "the answer of open";
    EXPECT_EQ(events[1], nlohmann::json({ { "type", "loadstart" }, { "url", second } }));
    EXPECT_EQ(events[2], nlohmann::json({ { "type", "loadstop" }, { "url", second } }));
}

// Events go to the reference of the most recent open. This holds even when that open targets the
// system or is answered with an error.
TEST_F(BrowserPluginRules, EventsFollowTheLatestOpenWhateverItsTargetOrAnswer)
{
    open("InAppBrowser1", { pageUrl("page.html").absoluteString(), "_blank", "hidden=yes" });
    auto screen = plugin->inAppBrowserViewController();
    PUMP_UNTIL(hasEvent("InAppBrowser1", "loadstop"));

    // A "_system" open makes no screen. It still takes over the events, so a load in the existing
    // screen reports to InAppBrowser2.
    open("InAppBrowser2", { "https://example.com/elsewhere", "_system" });
    screen->navigateTo(pageUrl("page2.html"));
    PUMP_UNTIL(hasEvent("InAppBrowser2", "loadstop"));

    // An empty argument list is answered with an error message, yet this reference then receives
    // the exit.
    open("InAppBrowser3", nlohmann::json::array());
    EXPECT_EQ(sentTo("InAppBrowser3"), std::vector<nlohmann::json> { "incorrect number of arguments" });
    plugin->close(nullptr);
    EXPECT_TRUE(hasEvent("InAppBrowser3", "exit")) << "even a call answered with an error takes the events";
    EXPECT_FALSE(hasEvent("InAppBrowser2", "exit"));
    EXPECT_FALSE(hasEvent("InAppBrowser1", "exit"));
    // The first reference kept only what it got before the second open.
    EXPECT_EQ(sentTo("InAppBrowser1").size(), 3u) << "open's answer, load start, load stop";
}

// The style in force when a screen goes on screen is saved and put back at close. A hidden screen
// saves nothing, so its close leaves the style as it is.
TEST_F(BrowserPluginRules, TheStatusBarStyleComesBackAtExitOnlyFromAScreenThatWasOnScreen)
{
    auto& application = Application::sharedApplication();
    application.setStatusBarStyle(StatusBarStyle::LightContent);
    open("InAppBrowser1", { pageUrl("page.html").absoluteString(), "_blank", "" });
    PUMP_UNTIL(onScreen());
    EXPECT_EQ(application.statusBarStyle(), StatusBarStyle::Default) << "the screen's own style while it shows";
    // The saved style is kept as its integer value; -1 stands for nothing saved.
    EXPECT_EQ(plugin->previousStatusBarStyle(), static_cast<int64_t>(StatusBarStyle::LightContent));
    plugin->close(nullptr);
    EXPECT_EQ(application.statusBarStyle(), StatusBarStyle::LightContent);
    // Restoring clears the saved style back to -1.
    EXPECT_EQ(plugin->previousStatusBarStyle(), -1);
    PUMP_UNTIL(!shell->presentedViewController() && !ViewController::isTransitionInProgress());

    open("InAppBrowser2", { pageUrl("page.html").absoluteString(), "_blank", "hidden=yes" });
    // A style change made while the hidden screen is open must survive its close.
    application.setStatusBarStyle(StatusBarStyle::DarkContent);
    plugin->close(nullptr);
    EXPECT_EQ(application.statusBarStyle(), StatusBarStyle::DarkContent) << "a hidden screen's exit leaves the style alone";
    // Puts back the default style for the tests that follow.
    application.setStatusBarStyle(StatusBarStyle::Default);
}
