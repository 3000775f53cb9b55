// Opening a local page in the in-app browser, from the page's call to its load-stop event, against a
// bare WebKit web view made afresh and loading the same page; then injecting a small expression into
// the browser's page, from the call to its answer, against a bare evaluation of the same expression
// in the same web view. Needs a display (run it under scripts/with-display). Prints the best times
// of several rounds and their ratios.

#include "Plugins/inappbrowser/HXQInAppBrowser.h"
#include "Plugins/inappbrowser/HXQInAppBrowserViewController.h"
#include "kestrin/PluginRegistry.h"
#include "kestrin/ShellViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/webkit/WebView.h"
#include "bench/support/RunInPage.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

using namespace kestrin;
using benchsupport::runInPage;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Number of load rounds; only the fastest round of each kind is kept, so a single slow round
// cannot skew the printed times or the ratio.
constexpr int rounds = 15;

// Resolves with the event type once the open call's callback sees `until`.
const char* const pageScript = R"JS(
window.openUntil = (url, until) => new Promise(resolve => {
  kestrin.exec("InAppBrowser", "open", [url, "_blank", "hidden=yes"], r => {
    if (r.message && (r.message.type === until || r.message.type === "loaderror")) resolve(r.message.type);
  });
});
window.injectRun = async (count) => {
  const start = performance.now();
  for (let i = 0; i < count; i++) {
    const r = await kestrin.call("InAppBrowser", "injectScriptCode", ["1 + 2"]);
    if (r.status !== 1 || r.message[0] !== 3) throw new Error("wrong answer " + JSON.stringify(r));
  }
  return performance.now() - start;
};
)JS";

// Number of sequential evaluations per timed run, on both sides. The printed per-call figures
// divide each total by it: for example, 40 ms over 200 calls prints as 0.200 ms each.
constexpr int injections = 200;

// Chains evaluations so only one is in flight at a time, matching injectRun's awaited calls. Each
// callback starts the next one until `left` reaches zero. Returns the total milliseconds from the
// first call until the pump sees zero. A wrong or failed answer is only reported; its time still
// counts.
double bareEvaluations(platform::WebView& webView)
{
    int left = injections;
    bool failed = false;
    // Declared before it is assigned so the lambda can call itself through this reference from
    // inside the evaluation callback.
    std::function<void()> next;
    auto start = Clock::now();
    next = [&] {
        webView.evaluateJavaScript("1 + 2", [&](platform::Result<json> result) {
            // Once set, `failed` stays true, so one bad answer anywhere in the chain is enough to
            // report it.
            failed = failed || !result.ok() || result.value() != 3;
            if (--left > 0)
                next();
        });
    };
    next();
    // The result of the wait is ignored, so a timeout still returns an elapsed time.
    hybridtest::pumpUntil([&] { return left == 0; }, std::chrono::minutes(2));
    if (failed)
        std::fprintf(stderr, "a bare evaluation failed\n");
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Builds a fresh web view for each call. Timing starts only after the view exists, so it covers
// just load_uri up to WEBKIT_LOAD_FINISHED.
double bareLoad(const std::string& uri)
{
    // Sinking the floating reference gives this function ownership of the view, which the unref at
    // the end releases.
    WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
    bool finished = false;
    // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // needs. The handler's data is the address of `finished`.
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED)
            *static_cast<bool*>(data) = true;
    }), &finished);
    auto start = Clock::now();
    webkit_web_view_load_uri(view, uri.c_str());
    hybridtest::pumpUntil([&] { return finished; }, std::chrono::seconds(30));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // The handler is disconnected before the view is dropped, because it writes through a pointer
    // to a local variable that ends with this call.
    g_signal_handlers_disconnect_by_data(view, &finished);
    g_object_unref(view);
    return ms;
}

}

int main()
{
    // GTK must be initialised before any web view is created.
    gtk_init();
    hybridtest::TempDir home;
    platform::FileManager::setHomeDirectory(home / "container");
    platform::FileManager::createDirectory(home / "bundle" / "www");
    platform::FileManager::createFile(home / "bundle" / "www" / "index.html",
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>bench</body></html>");
    platform::FileManager::createFile(home / "bundle" / "www" / "page.html",
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>page</title></head><body><h1>A page</h1><p>"
            + std::string(2000, 'x') + "</p></body></html>");
    // Maps the InAppBrowser service to the class name registered just below, so the shell can
    // build the plug-in when the page calls it.
    platform::FileManager::createFile(home / "bundle" / "shell.json", R"({"services": {"InAppBrowser": {"class": "HXQInAppBrowser"}}})");
    platform::Bundle::setMainBundle(home / "bundle");
    PluginRegistry::registerClass<HXQInAppBrowser>("HXQInAppBrowser");

    auto controller = ShellViewController::create();
    controller->view();
    auto webView = controller->webView();
    // Waits until the shell's start page has a URL and has stopped loading, so pageScript runs in
    // a finished page.
    if (!hybridtest::pumpUntil([&] { return webView->url() && !webView->isLoading(); }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    if (!runInPage(*controller, pageScript))
        return 1;
    const std::string page = platform::Url::fileUrl(home / "bundle" / "www" / "page.html").absoluteString();
    // The concrete plug-in is needed for close() and for reaching the browser's own web view.
    auto browser = std::dynamic_pointer_cast<HXQInAppBrowser>(controller->pluginForService("InAppBrowser"));

    // Both bests start huge so the first round's time always replaces them.
    double bareBest = 1e18, browserBest = 1e18;
    for (int round = 0; round < rounds; ++round) {
        // Bare and browser loads alternate within each round, so both see similar system state.
        bareBest = std::min(bareBest, bareLoad(page));

        auto start = Clock::now();
        // dump() turns the URL into a quoted, escaped JavaScript string literal. This time
        // includes runInPage's own round trip.
        auto outcome = runInPage(*controller, "openUntil(" + json(page).dump() + ", 'loadstop')");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // openUntil also resolves on loaderror, so the event type must be checked.
        if (!outcome || *outcome != "loadstop") {
            std::fprintf(stderr, "the browser did not load the page\n");
            return 1;
        }
        browserBest = std::min(browserBest, ms);
        browser->close(nullptr);
        // Waits for the view controller to go away, so the next round opens a new browser rather
        // than reusing one.
        hybridtest::pumpUntil([&] { return !browser->inAppBrowserViewController(); }, std::chrono::seconds(10));
    }
    // Injection into an open browser's page.
    if (runInPage(*controller, "openUntil(" + json(page).dump() + ", 'loadstop')") != json("loadstop"))
        return 1;
    auto& browserView = *browser->inAppBrowserViewController()->webView();
    // A warm-up run of 20 injections that is not timed.
    runInPage(*controller, "injectRun(20)");
    double injectBest = 1e18, evaluateBest = 1e18;
    for (int round = 0; round < 5; ++round) {
        auto ms = runInPage(*controller, "injectRun(" + std::to_string(injections) + ")");
        if (!ms)
            return 1;
        // injectRun measures inside the page with performance.now(), so runInPage's overhead is
        // not part of the inject time.
        injectBest = std::min(injectBest, ms->get<double>());
        // The bare side evaluates in the in-app browser's own web view, so both sides run the same
        // expression in the same page.
        evaluateBest = std::min(evaluateBest, bareEvaluations(browserView));
    }

    std::printf("bare WebKit web view, new view to load finished: %.1f ms\n", bareBest);
    std::printf("in-app browser, open call to loadstop event:     %.1f ms\n", browserBest);
    std::printf("ratio browser/bare:                             %.2f (target <= 1.20)\n", browserBest / bareBest);
    std::printf("bare evaluate of 1 + 2 in the browser's view:    %.3f ms each\n", evaluateBest / injections);
    std::printf("injectScriptCode of 1 + 2, call to answer:       %.3f ms each\n", injectBest / injections);
    std::printf("ratio inject/evaluate:                          %.2f\n", injectBest / evaluateBest);
    return 0;
}
