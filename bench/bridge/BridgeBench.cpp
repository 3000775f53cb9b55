// Round trips through the page bridge against a bare WebKit script-message + evaluate ping-pong in
// the same web view and the same run, then 1,000 calls in flight at once. Needs a display (run it
// under scripts/with-display). Prints both rates and their ratio; exits 1 when calls go missing or
// come back out of order.

#include "kestrin/PluginRegistry.h"
#include "kestrin/ShellServices.h"
#include "kestrin/ShellViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/webkit/WebView.h"
#include "bench/support/RunInPage.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace kestrin;
using benchsupport::runInPage;
using nlohmann::json;

namespace {

// Echo answers with an Ok result carrying its argument list unchanged, so a call with [i] comes
// back with message[0] equal to i, which inFlight checks.
class EchoPlugin : public ShellPlugin {
public:
    EchoPlugin() { registerAction("echo", &EchoPlugin::echo); }
    void echo(const PluginCommand& command)
    {
        shellServices()->sendResult(CallResult::listResult(ResultStatus::Ok, command.argList()), command.callbackRef());
    }
};

// bare.run posts a message, and each native reply calls pong, which posts the next one until left
// reaches 0, giving count round trips. bridgeRun awaits each call before the next. inFlight sends
// all calls at once and resolves true only if the k-th answer carries k.
const char* const pageScript = R"JS(
window.bare = {
  run(count) {
    return new Promise(resolve => {
      let left = count;
      const start = performance.now();
      bare.pong = () => {
        if (--left === 0) { resolve(performance.now() - start); return; }
        window.webkit.messageHandlers.bare.postMessage(String(left));
      };
      window.webkit.messageHandlers.bare.postMessage(String(left));
    });
  }
};
window.bridgeRun = async (count) => {
  const start = performance.now();
  for (let i = 0; i < count; i++) await kestrin.call("Echo", "echo", [i]);
  return performance.now() - start;
};
window.inFlight = (count) => new Promise(resolve => {
  const order = [];
  for (let i = 0; i < count; i++)
    kestrin.exec("Echo", "echo", [i], r => {
      order.push(r.status === 1 ? r.message[0] : -1);
      if (order.length === count) resolve(order.every((v, k) => v === k));
    });
});
)JS";

}

int main()
{
    hybridtest::TempDir home;
    platform::FileManager::setHomeDirectory(home / "container");
    platform::FileManager::createDirectory(home / "bundle" / "www");
    platform::FileManager::createFile(home / "bundle" / "www" / "index.html",
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>bench</body></html>");
    // The Echo service maps to the class name registered just below, and onload has it created
    // when the page loads.
    platform::FileManager::createFile(home / "bundle" / "shell.json", R"({"services": {"Echo": {"class": "EchoPlugin", "onload": true}}})");
    platform::Bundle::setMainBundle(home / "bundle");
    PluginRegistry::registerClass<EchoPlugin>("EchoPlugin");

    auto controller = ShellViewController::create();
    controller->view();
    auto webView = controller->webView();
    webView->showInOwnWindow(375, 667);
    // The native half of the bare ping-pong answers every posted message by evaluating
    // bare.pong().
    webView->addScriptMessageHandler("bare", [webView = webView.get()](const std::string&) { webView->evaluateJavaScript("bare.pong()"); });
    if (!hybridtest::pumpUntil([&] { return webView->url() && !webView->isLoading(); }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "the page did not load\n");
        return 1;
    }
    if (!runInPage(*controller, pageScript))
        return 1;

    const int count = 2000;
    // Warm-up runs of 200, whose times are discarded.
    runInPage(*controller, "bare.run(200)");
    runInPage(*controller, "bridgeRun(200)");
    // The best of seven rounds counts. The huge starting value makes the first round's time
    // replace it.
    double bareBest = 1e18, bridgeBest = 1e18;
    for (int round = 0; round < 7; ++round) {
        auto bare = runInPage(*controller, "bare.run(" + std::to_string(count) + ")");
        auto bridge = runInPage(*controller, "bridgeRun(" + std::to_string(count) + ")");
        if (!bare || !bridge)
            return 1;
        bareBest = std::min(bareBest, bare->get<double>());
        bridgeBest = std::min(bridgeBest, bridge->get<double>());
    }
    // The rate is count divided by seconds; for example, a best of 500 ms for 2,000 round trips
    // gives 4,000 per second.
    double bareRate = count / (bareBest / 1000.0);
    double bridgeRate = count / (bridgeBest / 1000.0);
    std::printf("bare WebKit ping-pong: %.0f round trips/s\n", bareRate);
    std::printf("kestrin bridge:        %.0f round trips/s\n", bridgeRate);
    std::printf("ratio bridge/bare:     %.2f (target >= 0.80)\n", bridgeRate / bareRate);

    auto ordered = runInPage(*controller, "inFlight(1000)");
    // Anything other than boolean true, including a failed script run, counts as calls missing or
    // out of order.
    bool ok = ordered && ordered->is_boolean() && ordered->get<bool>();
    std::printf("1000 calls in flight: %s\n", ok ? "all answered, in order" : "MISSING OR OUT OF ORDER");
    return ok ? 0 : 1;
}
