/*
 * Unit tests for the Norvik push bridge and push client. Recorders for the shell services, the
 * application delegate and the client delegate capture what the code under test calls, and each
 * test checks those records. Page events and authorization answers arrive on later run-loop turns,
 * so tests pump the loop with pumpFor or PUMP_UNTIL before checking. The application delegate, the
 * remote-registration hook and the push client are process-wide, so BridgeFixture's TearDown
 * resets them after each test.
 */
#include "kestrin/ShellServices.h"
#include "norvik/PushBridgeHost.h"
#include "norvik/PushBridgePlugin.h"
#include "norvik/PushClient.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/uikit/Application.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using nlohmann::json;
using norvik::PushBridgePlugin;
using norvik::PushClient;
using namespace std::chrono_literals;

namespace {

// The shell's services as the bridge sees them: every script and answer is recorded.
class RecordingServices : public kestrin::ShellServices {
public:
    // Records each script instead of running it, so tests can search the text the bridge would
    // send to the page.
    void evaluateScript(const std::string& js) override { scripts.push_back(js); }
    // Keeps only the callback reference and the status as an int, so tests can compare against
    // pairs such as {"Norvik1", 1}.
    void sendResult(const kestrin::CallResult& result, const std::string& callbackRef) override
    {
        results.push_back({ callbackRef, static_cast<int>(result.status()) });
    }

    std::vector<std::string> scripts;
    std::vector<std::pair<std::string, int>> results;
};

// Implements both the platform delegate and PushBridgeHost. The page-action test installs it as
// the application's delegate, and a plain ApplicationDelegate there yields status 9 instead, so
// the bridge reaches its host through the application delegate.
class HostDelegate : public platform::ApplicationDelegate, public norvik::PushBridgeHost {
public:
    void startNorvikSDK() override { calls.push_back("startNorvikSDK"); }
    void registerForRemoteNotification() override { calls.push_back("registerForRemoteNotification"); }
    // Method names in call order. The page-action test expects startPush to call startNorvikSDK
    // and resumePush to call registerForRemoteNotification.
    std::vector<std::string> calls;
};

class CountingClientDelegate : public norvik::PushClientDelegate {
public:
    // Counts the call and answers at once with 7, the value the registration test expects
    // presentNotification to pass back.
    void onWillPresent(platform::UserNotificationCenter&, const platform::UserNotification&, std::function<void(int)> completion) override
    {
        presented++;
        completion(7);
    }
    int presented { 0 };
};

struct BridgeFixture : ::testing::Test {
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();

    // Builds a bridge attached to the fixture's services. The first bridge attached becomes
    // sharedBridge(), and the returned pointer is the reference the test holds on it.
    std::shared_ptr<PushBridgePlugin> attachBridge()
    {
        auto bridge = std::make_shared<PushBridgePlugin>();
        bridge->attach(services, {}, {}, "Norvik");
        return bridge;
    }

    // Clears the application delegate, the remote-registration hook and the push client's state.
    // All of them outlive a single test and would otherwise carry into the next one.
    void TearDown() override
    {
        platform::Application::sharedApplication().setDelegate(nullptr);
        platform::Application::setRemoteRegistrationHook(nullptr);
        PushClient::reset();
    }
};

// toJsonText writes without spaces and keeps non-ASCII text as UTF-8 rather than escaping it. It
// turns the invalid byte 0xFF into the three bytes shown instead of failing.
TEST(PushBridgeJson, ToJsonTextIsCompactUtf8AndNeverFails)
{
    EXPECT_EQ(PushBridgePlugin::toJsonText({ { "a", 1 }, { "b", { "x", nullptr } } }), R"({"a":1,"b":["x",null]})");
    EXPECT_EQ(PushBridgePlugin::toJsonText({ { "t", "日本" } }), "{\"t\":\"日本\"}");
    EXPECT_EQ(PushBridgePlugin::toJsonText({ { "t", std::string("\xFF") } }), "{\"t\":\"\xEF\xBF\xBD\"}");
}

TEST_F(BridgeFixture, SharedBridgeExistsFromTheFirstAttachAndEventsBeforeItAreLost)
{
    // Nothing is attached yet, so the event fired next has no page to reach; the 50 ms pump gives
    // it time to show up if it had been queued anyway.
    EXPECT_EQ(PushBridgePlugin::sharedBridge(), nullptr);
    PushBridgePlugin::fireEvent("receiveNotification", R"({"lost":true})");
    hybridtest::pumpFor(50ms);
    auto bridge = attachBridge();
    // A second bridge with its own services shows that sharedBridge stays the first one and that
    // events go only to the first bridge.
    auto secondServices = std::make_shared<RecordingServices>();
    auto second = std::make_shared<PushBridgePlugin>();
    second->attach(secondServices, {}, {}, "Norvik");
    EXPECT_EQ(PushBridgePlugin::sharedBridge(), bridge);

    PushBridgePlugin::fireEvent("openNotification", R"({"id":1})");
    EXPECT_TRUE(services->scripts.empty()) << "the event reaches the page on a later turn";
    PUMP_UNTIL(!services->scripts.empty());
    // Extra turns after the first script, so that a late duplicate or the earlier lost event would
    // show up in the count.
    hybridtest::pumpFor(50ms);
    ASSERT_EQ(services->scripts.size(), 1u) << "the event fired before the bridge existed stays lost";
    EXPECT_NE(services->scripts[0].find("norvik.openNotification"), std::string::npos) << services->scripts[0];
    EXPECT_NE(services->scripts[0].find("\"id\":1"), std::string::npos) << services->scripts[0];
    EXPECT_TRUE(secondServices->scripts.empty());

    // Dropping the test's reference to the first bridge empties sharedBridge even though the
    // second bridge is still alive. The shared slot therefore does not own the bridge.
    bridge.reset();
    EXPECT_EQ(PushBridgePlugin::sharedBridge(), nullptr);
}

TEST_F(BridgeFixture, EventDataThatIsNotJsonNeverReachesThePage)
{
    auto bridge = attachBridge();
    // Data with text after the JSON object is refused whole: no script is made from it, while the
    // valid event after it is still delivered.
    PushBridgePlugin::fireEvent("receiveNotification", R"({"x":1});alert(1);//)");
    PushBridgePlugin::fireEvent("receiveNotification", R"({"x":2})");
    PUMP_UNTIL(!services->scripts.empty());
    hybridtest::pumpFor(50ms);
    ASSERT_EQ(services->scripts.size(), 1u);
    EXPECT_EQ(services->scripts[0].find("alert(1)"), std::string::npos);
    EXPECT_NE(services->scripts[0].find("\"x\":2"), std::string::npos);
}

TEST_F(BridgeFixture, PageActionsReachTheApplicationDelegateAndAnswer)
{
    auto bridge = attachBridge();
    auto host = std::make_shared<HostDelegate>();
    platform::Application::sharedApplication().setDelegate(host);
    // execute returns true for both actions, and each action answers its callback reference with
    // status 1 after the host method runs.
    EXPECT_TRUE(bridge->execute("startPush", kestrin::PluginCommand("Norvik1", "PushBridgePlugin", "startPush", json::array())));
    EXPECT_TRUE(bridge->execute("resumePush", kestrin::PluginCommand("Norvik2", "PushBridgePlugin", "resumePush", json::array())));
    EXPECT_EQ(host->calls, (std::vector<std::string> { "startNorvikSDK", "registerForRemoteNotification" }));
    EXPECT_EQ(services->results, (std::vector<std::pair<std::string, int>> { { "Norvik1", 1 }, { "Norvik2", 1 } }));

    // A delegate that cannot start push gets an error answer, not a silent success.
    platform::Application::sharedApplication().setDelegate(std::make_shared<platform::ApplicationDelegate>());
    // The status here is 9, against 1 for the successful calls above.
    bridge->execute("startPush", kestrin::PluginCommand("Norvik3", "PushBridgePlugin", "startPush", json::array()));
    EXPECT_EQ(services->results.back(), (std::pair<std::string, int> { "Norvik3", 9 }));
}

TEST_F(BridgeFixture, StartClientReadsNorvikConfigAndAMissingListLeavesTheClientStopped)
{
    // The main bundle points at an empty package in a temporary folder. The first startClient
    // finds no NorvikConfig.plist, fails and leaves the client stopped.
    hybridtest::TempDir dir;
    std::filesystem::create_directories(dir / "App.app");
    ASSERT_TRUE(platform::Bundle::setMainBundle(dir / "App.app"));
    EXPECT_FALSE(PushBridgePlugin::startClient(nullptr).ok());
    EXPECT_FALSE(PushClient::isStarted());

    ASSERT_TRUE(platform::PropertyList::writeFile(dir / "App.app/NorvikConfig.plist",
        { { "Appkey", "k-123456" }, { "Channel", "App Store" }, { "IsProduction", true }, { "IsIDFA", false }, { "Delay", false } }));
    // The launch options carry a remote notification. startClient reports it, so reportedCount
    // becomes 1 and the last reported payload has id 3.
    json options = { { "UIApplicationLaunchOptionsRemoteNotificationKey", { { "aps", json::object() }, { "id", 3 } } } };
    ASSERT_TRUE(PushBridgePlugin::startClient(options).ok());
    ASSERT_TRUE(PushClient::isStarted());
    auto config = *PushClient::config();
    EXPECT_EQ(config.appKey, "k-123456");
    EXPECT_EQ(config.channel, "App Store");
    EXPECT_TRUE(config.isProduction);
    EXPECT_FALSE(config.isIDFA);
    EXPECT_EQ(PushClient::reportedCount(), 1u) << "the launch notification counts as reported";
    EXPECT_EQ(PushClient::lastReportedNotification()["id"], 3);

    // A plist whose top level is an array instead of a dictionary also makes startClient fail.
    ASSERT_TRUE(platform::PropertyList::writeFile(dir / "App.app/NorvikConfig.plist", json::array({ 1 })));
    EXPECT_FALSE(PushBridgePlugin::startClient(nullptr).ok());
}

TEST_F(BridgeFixture, ClientRegistrationAsksPermissionRegistersAndForwardsTheCentre)
{
    int registrations = 0;
    // The hook counts each remote registration by the application instead of performing it.
    platform::Application::setRemoteRegistrationHook([&](platform::Application&) { registrations++; });
    auto& centre = platform::UserNotificationCenter::currentNotificationCenter();

    PushClient::registerKinds(7, {});
    EXPECT_EQ(registrations, 1);
    EXPECT_EQ(centre.delegate(), nullptr) << "the older registration leaves the centre alone";

    auto delegate = std::make_shared<CountingClientDelegate>();
    norvik::PushRegistration registration;
    registration.setKinds(7);
    // registerWithDelegate registers again, making the count 2, and stores the kinds and the
    // delegate. It also asks the centre for authorization, which is granted on a later turn as
    // authorizedKinds 7.
    PushClient::registerWithDelegate(registration, delegate);
    EXPECT_EQ(registrations, 2);
    EXPECT_EQ(PushClient::registeredKinds(), 7);
    EXPECT_EQ(PushClient::delegate(), delegate);
    PUMP_UNTIL(centre.authorizedKinds() == 7);

    int options = -1;
    // The centre forwards to the client delegate, and that delegate's completion(7) reaches this
    // callback.
    ASSERT_TRUE(centre.presentNotification(platform::UserNotification {}, [&](int value) { options = value; }));
    EXPECT_EQ(delegate->presented, 1);
    EXPECT_EQ(options, 7);

    // A delegate that is gone leaves the system's default answer.
    delegate.reset();
    ASSERT_TRUE(centre.presentNotification(platform::UserNotification {}, [&](int value) { options = value; }));
    EXPECT_EQ(options, 0);

    // Each byte becomes two lowercase hex digits and leading zeros are kept: 0x00, 0xab and 0xff
    // give 00abff.
    PushClient::setDeviceToken({ 0x00, 0xab, 0xff });
    EXPECT_EQ(PushClient::deviceTokenText(), "00abff");
}

}
