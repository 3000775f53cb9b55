#include "Plugins/scanner/HXQBarcodeScanner.h"
#include "RecordingServices.h"
#include "kestrin/PluginCommand.h"
#include "kestrin/ShellViewController.h"
#include "platform/capture/CaptureService.h"
#include "tests/unit/scanscreen/ScanScreenFixture.h"

using kestrin::PluginCommand;
using kestrin::ResultStatus;
using nlohmann::json;
using platform::ViewController;

namespace {

// The scanner plug-in on a shell screen of its own; the scanning screens it presents run on the
// device's simulated camera.
class Scan : public ScanScreenFixture {
protected:
    void SetUp() override
    {
        ScanScreenFixture::SetUp();
        platform::CaptureService::install();
        shell = kestrin::ShellViewController::create();
        plugin->attach(services, shell);
    }

    // Sends one `scan` call and returns its callback identifier.
    std::string scan(json args = json::array())
    {
        const std::string callbackRef = "BarcodeScanner" + std::to_string(++calls);
        EXPECT_TRUE(plugin->execute("scan", PluginCommand(callbackRef, "HXQBarcodeScanner", "scan", std::move(args))));
        return callbackRef;
    }
    std::shared_ptr<ScanViewController> shownScreen() const
    {
        return std::dynamic_pointer_cast<ScanViewController>(shell->presentedViewController());
    }
    bool settled() const { return !ViewController::isTransitionInProgress() && !shell->hasPendingPresentation(); }
    // The answers given to `callbackRef`, as {status, message}.
    std::vector<json> answersTo(const std::string& callbackRef) const
    {
        std::vector<json> out;
        for (const auto& answer : services->answers)
            if (answer.callbackRef == callbackRef)
                out.push_back({ static_cast<int>(answer.result.status()), answer.result.messageOrNull() });
        return out;
    }

    std::shared_ptr<scannertest::RecordingServices> services = std::make_shared<scannertest::RecordingServices>();
    std::shared_ptr<HXQBarcodeScanner> plugin = std::make_shared<HXQBarcodeScanner>();
    std::shared_ptr<kestrin::ShellViewController> shell;
    int calls { 0 };
};

}

// Every way a scan ends, each with any argument list: one answer, on the call's own callback.
TEST_F(Scan, EachOutcomeGivesOneAnswer)
{
    struct Case {
        const char* name;
        std::function<void()> before; // the device or screens before the call
        std::function<void()> end;    // what ends the scan once its screen is up; none: no screen
        int status;
        json message;
    };
    const std::vector<Case> cases {
        { "decoded text", {}, [this] { shownScreen()->quickResponseCodeDidFinished("abc"); }, 1,
            { { "text", "abc" }, { "format", "QR_CODE" }, { "cancelled", 0 } } },
        { "back button", {}, [this] { tapBack(*shownScreen()); }, 9, "cancel" },
        { "no capture facility", [this] { setDevice({ { "missingClasses", json::array({ "AVCaptureSession" }) } }); }, {}, 1,
            "AVFoundation Framework not available" },
        { "another screen up", [this] { shell->presentViewController(ViewController::create(), false); }, {}, 9,
            "cancel" },
    };
    for (const auto& testCase : cases) {
        for (const json& args : { json::array(), json::array({ "text", { { "an", "object" } } }) }) {
            SCOPED_TRACE(std::string(testCase.name) + " with " + args.dump());
            setDevice({ { "missingClasses", json::array() } });
            if (testCase.before)
                testCase.before();
            PUMP_UNTIL(settled());
            auto before = shell->presentedViewController();
            auto callback = scan(args);
            if (testCase.end) {
                EXPECT_TRUE(answersTo(callback).empty()) << "answered before the scan ended";
                PUMP_UNTIL(shownScreen() && settled());
                testCase.end();
            } else {
                EXPECT_EQ(answersTo(callback).size(), 1u) << "answered at once";
            }
            PUMP_UNTIL(!answersTo(callback).empty() && settled());
            EXPECT_EQ(shell->presentedViewController(), before) << "no scanning screen stays";
            hybridtest::pumpFor(std::chrono::milliseconds(40));
            ASSERT_EQ(answersTo(callback), (std::vector<json> { { testCase.status, testCase.message } }));
            if (testCase.message.is_object()) {
                EXPECT_TRUE(answersTo(callback)[0][1]["cancelled"].is_number_integer()) << "a number, not a boolean";
            }
            if (before) {
                shell->dismissViewController(false);
                PUMP_UNTIL(!shell->presentedViewController() && settled());
            }
        }
    }
}

// Back, then scan again at once, twice, while the screen is leaving: the first new call gets the
// next screen, the second is answered "cancel" (a screen waiting to come up counts as up) instead
// of being refused by the platform in silence. Over many rounds every call answers exactly once.
TEST_F(Scan, ScansArrivingWhileTheScreenLeavesAreEachAnsweredOnce)
{
    std::vector<std::string> callbacks { scan() };
    PUMP_UNTIL(shownScreen() && settled());
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        auto leaving = shownScreen();
        ASSERT_TRUE(leaving);
        tapBack(*leaving);
        callbacks.push_back(scan());
        callbacks.push_back(scan());
        EXPECT_EQ(answersTo(callbacks.back()), (std::vector<json> { { 9, "cancel" } })) << "the second waits behind the first";
        PUMP_UNTIL(shownScreen() && shownScreen() != leaving && settled());
    }
    tapBack(*shownScreen());
    PUMP_UNTIL(!shell->presentedViewController() && settled());
    hybridtest::pumpFor(std::chrono::milliseconds(40));
    for (const auto& callback : callbacks)
        EXPECT_EQ(answersTo(callback), (std::vector<json> { { 9, "cancel" } })) << callback;
    EXPECT_EQ(services->answers.size(), callbacks.size());
}
