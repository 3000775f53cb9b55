/*
 * Drives a full shell view controller against the test bundle's pages and checks the JavaScript
 * bridge end to end. Each fixture test starts a shell with the bundle's shell.json, or with a
 * given config and services, and waits for its page. It then runs script in the page through
 * evaluateForControl and checks both the page's view and KestrinTestPlugin::last, the plugin
 * instance the bridge called. Suite setup makes the temporary home directory, the main bundle and
 * the plugin registration shared by every test. Other tests cover the control "eval" command,
 * document events, the error-page fallback and how PageLoadFilter reports frame and custom-scheme
 * loads.
 */
#include "TestPlugin.h"
#include "kestrin/PageLoadFilter.h"
#include "kestrin/PluginRegistry.h"
#include "kestrin/ShellServices.h"
#include "kestrin/ShellViewController.h"
#include "platform/device/ControlCommands.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/webkit/WebView.h"
#include "tests/support/LoopPump.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kestrin;
using nlohmann::json;

namespace {

const std::filesystem::path bundlePath = KESTRIN_TEST_BUNDLE;

// Filled by the evaluation callback; done separates "not answered yet" from an answer that reports
// failure.
struct PageResult {
    bool done { false };
    bool ok { false };
    json value;
    std::string error;
};

// Sends the script and pumps the main loop until its callback runs or the timeout passes. A
// missing answer is recorded as a test failure, and the still-default result is returned. The
// result sits in a shared_ptr that the callback also holds, so a late callback writes into an
// object it keeps alive itself.
PageResult evalPage(ShellViewController& controller, const std::string& script, std::chrono::seconds timeout = std::chrono::seconds(10))
{
    auto result = std::make_shared<PageResult>();
    controller.evaluateForControl(script, [result](bool ok, json value, std::string error) {
        result->done = true;
        result->ok = ok;
        result->value = std::move(value);
        result->error = std::move(error);
    });
    EXPECT_TRUE(hybridtest::pumpUntil([&] { return result->done; }, timeout)) << "no answer to: " << script;
    return *result;
}

class ShellBridgeTest : public ::testing::Test {
protected:
    // Runs once before the suite: the home directory, main bundle and plugin class registration
    // are process-wide and serve every test and every shell started.
    static void SetUpTestSuite()
    {
        home = new hybridtest::TempDir;
        platform::FileManager::setHomeDirectory(home->path());
        ASSERT_TRUE(platform::Bundle::setMainBundle(bundlePath).ok());
        PluginRegistry::registerClass<KestrinTestPlugin>("KestrinTestPlugin");
    }

    // Each test gets a fresh shell running the default configuration; tests that need other
    // settings start more shells through startShell.
    void SetUp() override { controller = startShell(); }

    using ServicesFactory = std::function<std::shared_ptr<ShellServices>(std::weak_ptr<ShellViewController>)>;

    // The factory receives the new shell, so services can refer back to their owner through a
    // weak_ptr without keeping it alive. Services are installed before the configuration path is
    // set and before view() is called.
    std::shared_ptr<ShellViewController> startShell(ServicesFactory services = {}, std::optional<std::filesystem::path> config = {})
    {
        auto shell = ShellViewController::create();
        if (services)
            shell->setShellServices(services(shell));
        shell->setConfigurationPath(config.value_or(bundlePath / "shell.json"));
        // view() is called only for its effect; its result is dropped before the web view is shown
        // in its own window.
        shell->view();
        shell->webView()->showInOwnWindow(375, 667);
        return shell;
    }

    void waitForPage(const std::string& path)
    {
        // A new web view starts a web process of its own first; the bound is the app tests' bound for
        // a page load, which holds with the whole suite running at once.
        ASSERT_TRUE(hybridtest::pumpUntil([&] {
            auto url = controller->webView()->url();
            // Ready only when the URL path ends with the expected suffix and no load is in
            // progress, so neither a page still loading nor the previous page counts.
            return url && url->path().ends_with(path) && !controller->webView()->isLoading();
        }, std::chrono::seconds(30))) << "page " << path << " did not load";
    }

    static hybridtest::TempDir* home;
    std::shared_ptr<ShellViewController> controller;
};

hybridtest::TempDir* ShellBridgeTest::home = nullptr;

}

TEST_F(ShellBridgeTest, StartPageLoadsFromTheWebFolderWithQueryAndFragment)
{
    waitForPage("/www/index.html");
    auto result = evalPage(*controller, "[location.search, location.hash, document.title]");
    ASSERT_TRUE(result.ok) << result.error;
    // The start page was loaded with the query "?from=shell" and the fragment "#top", and its
    // title comes from the bundle's index.html.
    EXPECT_EQ(result.value, json::array({ "?from=shell", "#top", "kestrin test" }));
    ASSERT_NE(KestrinTestPlugin::last, nullptr);
    EXPECT_EQ(KestrinTestPlugin::last->attachCount, 1) << "the onload service is attached at start-up";
}

TEST_F(ShellBridgeTest, EveryKindOfArgumentRoundTripsUnchanged)
{
    waitForPage("/www/index.html");
    // The page compares what comes back with what it sent, while the C++ side checks how the same
    // arguments reached the plugin. Index 8 is an ArrayBuffer, 9 is the largest exactly
    // representable JavaScript integer, and 10 holds a one-byte view into a two-byte buffer.
    auto result = evalPage(*controller, R"JS(
        (async () => {
          const same = (x, y) => {
            if (x === null || y === null || typeof x !== "object" || typeof y !== "object") return Object.is(x, y);
            if (Array.isArray(x) !== Array.isArray(y) || Object.keys(x).length !== Object.keys(y).length) return false;
            return Object.keys(x).every(k => same(x[k], y[k]));
          };
          const bytes = new Uint8Array([0, 1, 127, 128, 255]).buffer;
          const args = ["é ✓ 😀 \u2028 \"q\" </script>", 42, -2.5, true, false, null,
                        [1, [2, "x"]], {a: {b: [null, 1.5]}, "": 0}, bytes, 9007199254740991,
                        {deep: [new Uint8Array([7, 8]).subarray(1)]}];
          const r = await kestrin.call("Test", "echo", args);
          const back = r.message;
          const b = back[8];
          return { status: r.status,
                   sameJson: same(back.slice(0, 8), args.slice(0, 8)) && back[9] === args[9],
                   isBuffer: b instanceof ArrayBuffer,
                   bytes: Array.from(new Uint8Array(b)),
                   deepBytes: Array.from(new Uint8Array(back[10].deep[0])),
                   intKind: Number.isInteger(back[1]), floatValue: back[2] };
        })()
    )JS");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value["status"], 1);
    EXPECT_EQ(result.value["sameJson"], true);
    EXPECT_EQ(result.value["isBuffer"], true);
    EXPECT_EQ(result.value["bytes"], json::array({ 0, 1, 127, 128, 255 }));
    EXPECT_EQ(result.value["floatValue"], -2.5);

    // lastArgs holds the arguments as the plugin received them, so these checks see the conversion
    // into JSON rather than the round trip.
    const auto& args = KestrinTestPlugin::last->lastArgs;
    // 42 must arrive as an integer and -2.5 as a floating-point number.
    EXPECT_TRUE(args[1].is_number_integer());
    EXPECT_TRUE(args[2].is_number_float());
    EXPECT_EQ(args[0], "é ✓ 😀 \u2028 \"q\" </script>");
    // The ArrayBuffer arrives as a JSON binary value holding the same five bytes.
    EXPECT_EQ(args[8], json::binary({ 0, 1, 127, 128, 255 }));
    // 9007199254740991 is 2^53-1, the largest integer a JavaScript number holds exactly; it must
    // arrive as an int64 without rounding.
    EXPECT_EQ(args[9].get<int64_t>(), 9007199254740991);
    // Bytes deep inside an argument travel too, a view of part of a buffer as only that part.
    EXPECT_EQ(args[10], (json { { "deep", json::array({ json::binary({ 8 }) }) } }));
    EXPECT_EQ(result.value["deepBytes"], json::array({ 8 }));
}

TEST_F(ShellBridgeTest, HeldCallbackReceivesEveryResultAndWorkerAnswersArrive)
{
    waitForPage("/www/index.html");
    // "hold" with argument 3 answers three times on one callback, with r.keep true until the last
    // answer. Only then does the page call "later", whose reply is expected to read "from a
    // worker".
    auto result = evalPage(*controller, R"JS(
        new Promise(resolve => {
          const seen = [];
          const id = kestrin.exec("Test", "hold", [3], r => {
            seen.push([r.status, r.message, r.keep]);
            if (!r.keep) kestrin.call("Test", "later", []).then(w => resolve({ id, seen, worker: w.message }));
          });
        })
    )JS");
    ASSERT_TRUE(result.ok) << result.error;
    // exec returns the callback identifier, which begins with the service name.
    EXPECT_TRUE(result.value["id"].get<std::string>().starts_with("Test"));
    // Three answers, all with status 1, carrying 1, 2 and 3; only the last has keep false.
    EXPECT_EQ(result.value["seen"], json::parse("[[1,1,true],[1,2,true],[1,3,false]]"));
    EXPECT_EQ(result.value["worker"], "from a worker");
}

// The first answer comes back while the page's batch is still being run, a document event right
// after it and the second answer one turn later: the page must see them in that order every time.
TEST_F(ShellBridgeTest, AnswersAndEventsGivenNowAndOnTheNextTurnArriveInTheOrderGiven)
{
    waitForPage("/www/index.html");
    // The check is repeated for 1000 rounds because a wrong interleaving of the immediate answer,
    // the event and the next-turn answer may appear only now and then. A round ends on the final
    // answer or after three items, and every wrong round is kept with what it saw. The rounds need
    // the longer 120-second bound.
    auto result = evalPage(*controller, R"JS(
        (async () => {
          const wrong = [];
          let seen = [];
          document.addEventListener("kestrin.test.between", e => seen.push(e.detail));
          for (let round = 0; round < 1000; round++) {
            seen = [];
            await new Promise(resolve => {
              kestrin.exec("Test", "nowAndNext", [], r => {
                seen.push(r.message);
                if (!r.keep || seen.length === 3) resolve();
              });
            });
            if (seen.join() !== "1,event,2") wrong.push([round, seen]);
          }
          return wrong;
        })()
    )JS", std::chrono::seconds(120));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, json::array()) << "rounds whose answers came out of order";
}

TEST_F(ShellBridgeTest, BadCallsAreAnsweredWithErrorsAndTheBridgeKeepsWorking)
{
    waitForPage("/www/index.html");
    // Two malformed messages go straight to the native message handler, around kestrin.call,
    // before any real call. Then come two unknown services, an unknown action, an action that
    // throws, a cyclic argument that cannot be serialized and finally an ordinary echo.
    auto result = evalPage(*controller, R"JS(
        (async () => {
          window.webkit.messageHandlers.kestrin.postMessage("not a batch");
          window.webkit.messageHandlers.kestrin.postMessage({ weird: true });
          const cyclic = {}; cyclic.self = cyclic;
          const statuses = [];
          for (const [service, action, args] of [["Nope", "x", []], ["Ghost", "x", []], ["Test", "nope", []],
                                                 ["Test", "explode", []], ["Test", "echo", [cyclic]], ["Test", "echo", [7]]])
            statuses.push((await kestrin.call(service, action, args)).status);
          return statuses;
        })()
    )JS");
    ASSERT_TRUE(result.ok) << result.error;
    // Statuses are compared in call order; the final 1 shows that the bridge still answers
    // normally after all the earlier errors.
    EXPECT_EQ(result.value, json::array({ 2, 2, 7, 9, 8, 1 }));
}

// Each call of a batch succeeds or fails on its own, and every call is answered: half an emoji,
// arguments nested thousands of levels deep and service names no callback identifier can carry.
TEST_F(ShellBridgeTest, OddCallsFailAloneAndEveryCallIsAnswered)
{
    waitForPage("/www/index.html");
    // All six calls are started in the same turn, so they travel together. Each lone surrogate
    // must come back as U+FFFD while the whole emoji survives. The 5000-level nesting must fail
    // only its own call, and the names with a space, with 99 characters or with "</script>" and a
    // newline must each be refused.
    auto result = evalPage(*controller, R"JS(
        (async () => {
          let deep = [];
          for (let i = 0; i < 5000; i++) deep = [deep];
          const calls = [kestrin.call("Test", "echo", ["ab\ud83d", "\ude00", "😀"]),
                         kestrin.call("Test", "echo", [deep]),
                         kestrin.call("Test", "echo", ["same turn"]),
                         kestrin.call("a b", "x", []),
                         kestrin.call("x".repeat(99), "x", []),
                         kestrin.call("</script>\n", "x", [])];
          const answers = await Promise.all(calls);
          return answers.map(a => [a.status, a.status === 1 ? a.message : null]);
        })()
    )JS");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.value, json::parse(R"([[1, ["ab\ufffd", "\ufffd", "😀"]], [8, null], [1, ["same turn"]], [2, null], [2, null], [2, null]])"));
}

TEST_F(ShellBridgeTest, MainFrameNavigationResetsPluginsAndEvalAnswersThroughTheControlCommand)
{
    waitForPage("/www/index.html");
    // The count is read before navigating, so resets from start-up do not affect the comparison.
    int before = KestrinTestPlugin::last->resetCount;
    // The script returns 0 at once, so evalPage answers before the navigation it starts has
    // finished.
    evalPage(*controller, "location.href = 'page2.html'; 0");
    waitForPage("/www/page2.html");
    EXPECT_EQ(KestrinTestPlugin::last->resetCount, before + 1);

    json answer;
    // The control "eval" command waits for a returned promise and replies with ok and result; here
    // the result is page2's title with "!" appended.
    platform::ControlCommands::dispatch("eval", { "new Promise(r => setTimeout(() => r(document.title + '!'), 10))" },
        platform::ControlResponder({}, [&](const json& reply) { answer = reply; }));
    PUMP_UNTIL(!answer.is_null());
    EXPECT_EQ(answer, (json { { "ok", true }, { "result", "page two!" } }));

    answer = nullptr;
    // A script that throws comes back as ok false, with an error text naming the missing
    // identifier.
    platform::ControlCommands::dispatch("eval", { "noSuchName.x" }, platform::ControlResponder({}, [&](const json& reply) { answer = reply; }));
    PUMP_UNTIL(!answer.is_null());
    EXPECT_EQ(answer["ok"], false);
    EXPECT_NE(answer["error"].get<std::string>().find("noSuchName"), std::string::npos);
}

TEST_F(ShellBridgeTest, AnEvalStillWaitingWhenItsPageIsLeftFailsOnceTheNextPageHasLoaded)
{
    waitForPage("/www/index.html");
    // The next page's answer is held back, so the script below is sent while its load has started and
    // still runs in the page being left. That page never resumes: its timer never fires.
    hybridtest::LoopbackHttpServer server([](const std::string&) -> std::optional<std::string> {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        return hybridtest::LoopbackHttpServer::response("200 OK", "Content-Type: text/html\r\n", "<!doctype html><title>next</title>");
    });
    // json(...).dump() turns the URL into a quoted, escaped JavaScript string literal.
    evalPage(*controller, "location.href = " + json(server.url("/next")).dump() + "; 0");
    // Waits until the navigation has started before sending the script that should be left behind.
    PUMP_UNTIL(controller->webView()->isLoading());

    auto left = std::make_shared<PageResult>();
    // The 3-second timer never fires because its page is left, yet the callback must still run
    // once, with ok false.
    controller->evaluateForControl("new Promise(r => setTimeout(() => r('left page'), 3000))", [left](bool ok, json value, std::string error) {
        left->done = true;
        left->ok = ok;
        left->value = std::move(value);
        left->error = std::move(error);
    });
    // The 20-second bound covers the 700 ms server delay plus the next page's load.
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return left->done; }, std::chrono::seconds(20))) << "the evaluation was never answered";
    EXPECT_FALSE(left->ok) << left->value;
    EXPECT_EQ(left->error, "the page was left before the script's result came back");
    // Confirms that the failure was reported with the new page already in place.
    EXPECT_EQ(controller->webView()->url()->path(), "/next");
    // An evaluation in the page now shown answers as usual.
    auto title = evalPage(*controller, "new Promise(r => setTimeout(() => r(document.title), 10))");
    EXPECT_EQ(title.value, "next");
}

TEST_F(ShellBridgeTest, DocumentEventsArriveAsCustomEventsWithDetail)
{
    waitForPage("/www/index.html");
    // window.got collects each event's detail so that later evaluations can read it.
    evalPage(*controller, "window.got = []; document.addEventListener('norvik.receiveNotification', e => got.push(e.detail)); 0");
    // The event is fired from the native side, and the page must receive the JSON object as the
    // CustomEvent's detail.
    controller->shellServices()->fireDocumentEvent("norvik.receiveNotification", json { { "aps", { { "alert", "hi" } } } });
    // Each poll runs a fresh evaluation until the listener has seen one event.
    PUMP_UNTIL(evalPage(*controller, "got.length").value == 1);
    EXPECT_EQ(evalPage(*controller, "got[0]").value, (json { { "aps", { { "alert", "hi" } } } }));
}

namespace {

// Services that, like the application's own, resolve every page into a folder without looking.
class UncheckedServices : public ShellServices {
public:
    using ShellServices::ShellServices;
    // Any path maps to a file path under folder whether or not the file exists, so the missing
    // start page is still handed to the web view and its load fails.
    std::optional<std::string> resolveResource(const std::string& path) override { return (folder / path).string(); }
    std::filesystem::path folder;
};

}

TEST_F(ShellBridgeTest, FailedStartPageShowsTheErrorPageAndAMissingErrorPageIsNotReloadedForever)
{
    hybridtest::TempDir www;
    // Only error.html is copied; missing.html and gone.html do not exist in this folder.
    std::filesystem::copy(bundlePath / "www" / "error.html", www / "error.html");
    // Each config names missing.html as the start page and loads the test plugin on start. The
    // error page is part of the file name, so the two configs never overwrite each other.
    auto writeConfig = [&](const std::string& errorUrl) {
        auto path = www / ("shell-" + errorUrl + ".json");
        platform::FileManager::createFile(path, json { { "startPage", "missing.html" }, { "services", { { "Test", { { "class", "KestrinTestPlugin" }, { "onload", true } } } } },
            { "preferences", { { "ErrorUrl", errorUrl } } } }.dump());
        return path;
    };

    auto unchecked = [&](std::weak_ptr<ShellViewController> owner) {
        auto services = std::make_shared<UncheckedServices>(owner);
        services->folder = www.path();
        return services;
    };
    auto shell = startShell(unchecked, writeConfig("error.html"));
    ASSERT_TRUE(hybridtest::pumpUntil([&] {
        auto url = shell->webView()->url();
        return url && url->path().ends_with("/error.html") && !shell->webView()->isLoading();
    }));
    // The error page is told about the failure through a query starting with "error=".
    EXPECT_TRUE(shell->webView()->url()->query().starts_with("error="));

    // The second shell's error page is missing too, so every attempt to show it also fails.
    auto second = startShell(unchecked, writeConfig("gone.html"));
    auto* plugin = KestrinTestPlugin::last;
    // After the fourth reset the test waits 500 ms more, so any further retry would raise the
    // count.
    PUMP_UNTIL(plugin->resetCount >= 4);
    hybridtest::pumpFor(std::chrono::milliseconds(500));
    EXPECT_EQ(plugin->resetCount, 4) << "the start page and three error-page attempts, then no more";
}

namespace {

class RecordingDelegate : public platform::WebViewDelegate {
public:
    // Records every URL asked about together with its main-frame flag, and refuses only the
    // "vaq-iab" scheme.
    bool shouldStartLoad(platform::WebView&, const platform::URLRequest& request, platform::NavigationType, bool isMainFrame) override
    {
        asked.push_back({ request.url().absoluteString(), isMainFrame });
        return request.url().scheme() != "vaq-iab";
    }
    void didStartLoad(platform::WebView&) override { ++starts; }
    void didFinishLoad(platform::WebView&) override { ++finishes; }
    void didFailLoad(platform::WebView&, const platform::WebError&) override { ++failures; }

    std::vector<std::pair<std::string, bool>> asked;
    int starts { 0 };
    int finishes { 0 };
    int failures { 0 };
};

}

TEST(PageLoadFilter, FrameLoadsAndCustomSchemesReachTheDelegateAsNonTopLevel)
{
    platform::WebView::registerURLScheme("vaq-iab");
    auto webView = platform::WebView::create({ { 0, 0 }, { 320, 480 } });
    webView->showInOwnWindow(320, 480);
    auto delegate = std::make_shared<RecordingDelegate>();
    // The filter sits between the web view and the delegate; the test checks only what reaches the
    // delegate through it.
    auto filter = PageLoadFilter::create(delegate);
    webView->setDelegate(filter);

    auto page = platform::Url::fileUrl(bundlePath / "www" / "index.html");
    webView->loadRequest(platform::URLRequest(page));
    PUMP_UNTIL(delegate->finishes == 1);
    // Adds two iframes: one loading frame.html, and a hidden one navigated to a vaq-iab URL after
    // it is inserted.
    webView->evaluateJavaScript(
        "var f = document.createElement('iframe'); f.src = 'frame.html'; document.body.appendChild(f);"
        "var g = document.createElement('iframe'); g.style.display = 'none'; document.body.appendChild(g); g.src = 'vaq-iab://Cb1/x';");
    auto frame = platform::Url::fileUrl(bundlePath / "www" / "frame.html").absoluteString();
    // Waits for the page and both frame requests to be asked about, then 200 ms more for late
    // callbacks.
    PUMP_UNTIL(delegate->asked.size() >= 3);
    hybridtest::pumpFor(std::chrono::milliseconds(200));

    // On a repeated URL, the map keeps the flag from its first ask, since inserting a range never
    // replaces an existing key.
    std::map<std::string, bool> byUrl(delegate->asked.begin(), delegate->asked.end());
    EXPECT_EQ(byUrl[page.absoluteString()], true);
    ASSERT_TRUE(byUrl.count(frame));
    EXPECT_EQ(byUrl[frame], false);
    ASSERT_TRUE(byUrl.count("vaq-iab://Cb1/x"));
    EXPECT_EQ(byUrl["vaq-iab://Cb1/x"], false);
    EXPECT_EQ(delegate->starts, 1) << "frame loads are not page loads";
    EXPECT_EQ(delegate->finishes, 1);

    // Script that moves the main frame is a top-level load, even though its type is "other".
    webView->evaluateJavaScript("location.href = 'page2.html'");
    PUMP_UNTIL(delegate->finishes == 2);
    auto second = platform::Url::fileUrl(bundlePath / "www" / "page2.html").absoluteString();
    // The navigation to page2 must be the last ask and must be flagged as main frame.
    EXPECT_EQ(delegate->asked.back(), std::make_pair(second, true));

    // A refused top-level load neither starts nor fails.
    webView->evaluateJavaScript("location.href = 'vaq-iab://Cb2/top'");
    // Waits until the refused URL has been asked about, then 200 ms more, so any start or fail
    // callback would have arrived.
    PUMP_UNTIL(delegate->asked.back().first == "vaq-iab://Cb2/top");
    hybridtest::pumpFor(std::chrono::milliseconds(200));
    // Two starts: index.html and page2.html; the refused load added none.
    EXPECT_EQ(delegate->starts, 2);
    EXPECT_EQ(delegate->failures, 0);
}
