/*
 * Drives the shared application object through state changes, memory warnings, termination,
 * remote-notification registration, device-folder settings, command-line parsing and control
 * commands, and checks the order in which the delegate, screens and notification observers hear of
 * each. A file-scope events list collects entries from a recording delegate, a view controller and
 * an observer of all the application's notifications. The fixture installs these in SetUp. In
 * TearDown it removes them along with the key window, the termination handler and the current
 * device folder, because the application is a process-wide singleton and would otherwise carry
 * them into later tests. Asynchronous effects are awaited by pumping the event loop.
 */
#include "platform/device/ControlCommands.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ApplicationMain.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Shared by the delegate, the screen and the observer, so one list shows their relative order.
std::vector<std::string> events;

// Each callback is recorded under a "delegate." prefix, so it can be told apart from notification
// names in the same list.
class RecordingDelegate : public ApplicationDelegate {
public:
    void willResignActive(Application&) override { events.push_back("delegate.willResignActive"); }
    void didEnterBackground(Application&) override { events.push_back("delegate.didEnterBackground"); }
    void willEnterForeground(Application&) override { events.push_back("delegate.willEnterForeground"); }
    void didBecomeActive(Application&) override { events.push_back("delegate.didBecomeActive"); }
    void willTerminate(Application&) override { events.push_back("delegate.willTerminate"); }
    void didReceiveMemoryWarning(Application&) override { events.push_back("delegate.memoryWarning"); }
    void didFailToRegisterForRemoteNotificationsWithError(Application&, std::string error) override { events.push_back("delegate.registrationFailed: " + error); }
    // Always answers true, which the openurl control command below reports as its result.
    bool openURL(Application&, const Url& url, const nlohmann::json&) override
    {
        events.push_back("delegate.openURL " + url.absoluteString());
        return true;
    }
};

// As a window's root view controller, it shows that memory warnings reach screens in the key
// window.
class WarnedScreen : public ViewController {
public:
    void didReceiveMemoryWarning() override { events.push_back("screen.memoryWarning"); }
};

// Records every application notification and resets the application between tests.
class ApplicationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        events.clear();
        auto& app = Application::sharedApplication();
        app.setDelegate(std::make_shared<RecordingDelegate>());
        // Putting the application into the Active state may reach the new delegate, so events is
        // cleared again afterwards and every test starts with an empty list.
        app.setApplicationState(ApplicationState::Active);
        events.clear();
        // With an empty name and the application as sender, this observer records the name of each
        // notification the tests expect; the token is kept so TearDown can remove it.
        token = NotificationCenter::defaultCenter().addObserver("", &app, [](const Notification& notification) {
            events.push_back(notification.name);
        });
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(token);
        auto& app = Application::sharedApplication();
        app.setDelegate(nullptr);
        app.setKeyWindow(nullptr);
        // An empty handler clears the one a test installed.
        Application::setTerminationHandler({});
        DeviceFolder::setCurrent(nullptr);
    }

    NotificationCenter::ObserverToken token {};
};

// One transition: the state set first, the state then requested, and the exact events expected
// from the second call alone.
struct StateCase {
    ApplicationState from;
    ApplicationState to;
    std::vector<std::string> expected;
};

}

TEST_F(ApplicationFixture, StateChangesPassThroughInactiveAndTellTheDelegateBeforeObservers)
{
    // Active and Background are never joined directly: a move either way passes through Inactive
    // and adds its delegate call and notification, and at each step the delegate hears before
    // observers; setting the current state again emits nothing.
    const StateCase cases[] = {
        { ApplicationState::Active, ApplicationState::Inactive, { "delegate.willResignActive", "UIApplicationWillResignActiveNotification" } },
        { ApplicationState::Active, ApplicationState::Background,
            { "delegate.willResignActive", "UIApplicationWillResignActiveNotification", "delegate.didEnterBackground", "UIApplicationDidEnterBackgroundNotification" } },
        { ApplicationState::Inactive, ApplicationState::Background, { "delegate.didEnterBackground", "UIApplicationDidEnterBackgroundNotification" } },
        { ApplicationState::Background, ApplicationState::Inactive, { "delegate.willEnterForeground", "UIApplicationWillEnterForegroundNotification" } },
        { ApplicationState::Background, ApplicationState::Active,
            { "delegate.willEnterForeground", "UIApplicationWillEnterForegroundNotification", "delegate.didBecomeActive", "UIApplicationDidBecomeActiveNotification" } },
        { ApplicationState::Inactive, ApplicationState::Active, { "delegate.didBecomeActive", "UIApplicationDidBecomeActiveNotification" } },
        { ApplicationState::Active, ApplicationState::Active, {} },
    };
    auto& app = Application::sharedApplication();
    for (auto& test : cases) {
        app.setApplicationState(test.from);
        // Clearing between the two calls keeps only the events of the transition under test.
        events.clear();
        app.setApplicationState(test.to);
        // The states are printed as numbers to identify a failing case.
        EXPECT_EQ(events, test.expected) << static_cast<int>(test.from) << " -> " << static_cast<int>(test.to);
        EXPECT_EQ(app.applicationState(), test.to);
    }
}

TEST_F(ApplicationFixture, MemoryWarningReachesDelegateScreensThenObservers)
{
    auto window = Window::create({ 0, 0, 375, 667 });
    window->setRootViewController(std::make_shared<WarnedScreen>());
    window->makeKeyAndVisible();
    // Only the warning's own events are compared.
    events.clear();
    Application::sharedApplication().didReceiveMemoryWarning();
    // The delegate hears first, then the key window's root screen, then observers.
    EXPECT_EQ(events, (std::vector<std::string> { "delegate.memoryWarning", "screen.memoryWarning", "UIApplicationDidReceiveMemoryWarningNotification" }));
}

TEST_F(ApplicationFixture, TerminateTellsEveryoneThenHandsTheStatusOn)
{
    int status = -1;
    // The handler captures the status that terminate passes on.
    Application::setTerminationHandler([&](int code) { status = code; });
    Application::sharedApplication().terminate(3);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(events, (std::vector<std::string> { "delegate.willTerminate", "UIApplicationWillTerminateNotification" }));
}

TEST_F(ApplicationFixture, RegistrationWithoutAHookFailsLaterAndAHookTakesOver)
{
    auto& app = Application::sharedApplication();
    // No registration hook is installed, so the request ends in a failure that the delegate hears
    // of on a later loop turn.
    app.registerForRemoteNotifications();
    EXPECT_TRUE(events.empty()); // never inside the call
    PUMP_UNTIL(!events.empty());
    // rfind from position 0 checks that the first event starts with the prefix.
    EXPECT_EQ(events[0].rfind("delegate.registrationFailed: ", 0), 0u);

    int hooked = 0;
    // An installed hook receives the request synchronously, once per call, and no failure is
    // reported.
    Application::setRemoteRegistrationHook([&](Application&) { ++hooked; });
    app.registerForRemoteNotifications();
    EXPECT_EQ(hooked, 1);
    // Clearing the hook lets later tests see the failing path again.
    Application::setRemoteRegistrationHook({});
}

TEST_F(ApplicationFixture, DeviceSettingsDriveScreenVersionStatusBarAndUrlMode)
{
    hybridtest::TempDir dir;
    // A device folder inside a temporary directory; on failure the result carries an error message
    // that the assertion prints.
    auto device = DeviceFolder::open(dir / "device");
    ASSERT_TRUE(device) << device.error();
    // While this folder is current, these settings replace the defaults read by the screen, the
    // device and the application.
    ASSERT_TRUE((*device)->settings().update({ { "screenWidth", 320 }, { "screenHeight", 568 }, { "statusBarHeight", 24 }, { "systemVersion", "10.3" }, { "openUrlMode", "log" } }));
    DeviceFolder::setCurrent(*device);
    EXPECT_EQ(Screen::mainScreen().bounds(), Rect(0, 0, 320, 568));
    EXPECT_EQ(Device::currentDevice().systemVersion(), "10.3");
    // The status bar spans the screen's width of 320 at the configured height of 24.
    EXPECT_EQ(Application::sharedApplication().statusBarFrame(), Rect(0, 0, 320, 24));
    // In log mode nothing reaches the desktop, and the hand-over counts as done.
    auto url = Url::parse("https://example.com/a?b=1");
    ASSERT_TRUE(url);
    EXPECT_TRUE(Application::sharedApplication().openURL(*url));
    EXPECT_TRUE(Application::sharedApplication().canOpenURL(*url));

    // With no current folder the defaults return: a 375 x 667 screen and system version 12.0.
    DeviceFolder::setCurrent(nullptr);
    EXPECT_EQ(Screen::mainScreen().bounds(), Rect(0, 0, 375, 667));
    EXPECT_EQ(Device::currentDevice().systemVersion(), "12.0");
}

TEST(ApplicationMainArguments, ParsesTheCommandLineAndNamesWhatIsWrong)
{
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string errorPart;
    };
    // An empty value counts as a missing one, and any word that is not a known flag, dashed or
    // not, is rejected by name.
    const Case cases[] = {
        { { "--bundle", "/b", "--device", "/d", "--launch-notification", "/n.json", "--log", "/l.txt", "--inspect" }, true, "" },
        { {}, true, "" }, // the default bundle
        { { "--bundle" }, false, "--bundle needs a value" },
        { { "--log", "" }, false, "--log needs a value" },
        { { "--frobnicate" }, false, "unknown argument \"--frobnicate\"" },
        { { "extra" }, false, "unknown argument \"extra\"" },
    };
    for (auto& test : cases) {
        // The second argument supplies fallbacks, here a default bundle path used when --bundle is
        // absent.
        auto parsed = ApplicationMain::parseArguments(test.args, { "/default/bundle", nullptr });
        EXPECT_EQ(parsed.ok(), test.ok) << parsed.error();
        if (!test.ok) {
            EXPECT_NE(parsed.error().find(test.errorPart), std::string::npos) << parsed.error();
        }
    }
    // Without fallbacks, the full command line still parses because it names its own bundle.
    auto full = ApplicationMain::parseArguments(cases[0].args);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->bundle, "/b");
    EXPECT_EQ(full->device, "/d");
    EXPECT_EQ(full->launchNotification, std::filesystem::path("/n.json"));
    EXPECT_EQ(full->log, std::filesystem::path("/l.txt"));
    EXPECT_TRUE(full->inspect);
    auto plain = ApplicationMain::parseArguments({}, { "/default/bundle", nullptr });
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->bundle, "/default/bundle");
    // launchNotification is optional and stays empty when it is not given.
    EXPECT_FALSE(plain->launchNotification);
    // With no --device, the device path falls back to the folder's default path.
    EXPECT_EQ(plain->device, DeviceFolder::defaultPath());
    // With neither --bundle nor a default bundle, parsing fails.
    EXPECT_FALSE(ApplicationMain::parseArguments({}).ok()); // no bundle at all
}

namespace {

// Runs one control command and waits for its JSON reply, which may arrive on a later loop turn, so
// the loop is pumped until the answer is no longer null; replies carry ok and either result or
// error.
nlohmann::json dispatch(const std::string& command, std::vector<std::string> args)
{
    nlohmann::json answer;
    ControlCommands::dispatch(command, args, ControlResponder("/tmp", [&](const nlohmann::json& reply) { answer = reply; }));
    hybridtest::pumpUntil([&] { return !answer.is_null(); });
    return answer;
}

}

TEST_F(ApplicationFixture, ControlCommandsDriveTheApplicationAndRefuseBadArguments)
{
    // Registers the control commands dispatched below.
    ApplicationMain::registerControlCommands();
    auto& app = Application::sharedApplication();

    EXPECT_EQ(dispatch("state", { "background" })["result"]["state"], "background");
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    EXPECT_EQ(dispatch("state", { "active" })["result"]["state"], "active");
    // An unknown state name is refused and leaves the state as it was, still active.
    EXPECT_EQ(dispatch("state", { "asleep" })["ok"], false);
    EXPECT_EQ(app.applicationState(), ApplicationState::Active);

    events.clear();
    EXPECT_EQ(dispatch("memory-warning", {})["ok"], true);
    EXPECT_EQ(events.front(), "delegate.memoryWarning");
    // The argument is parsed as a URL and handed to the delegate, whose answer becomes the result;
    // text that does not parse is refused.
    EXPECT_EQ(dispatch("openurl", { "myapp://open?x=1" })["result"], true);
    EXPECT_EQ(events.back(), "delegate.openURL myapp://open?x=1");
    EXPECT_EQ(dispatch("openurl", { "not a url" })["ok"], false);

    // Taps need a window; with one they reach the view under the point.
    EXPECT_EQ(dispatch("tap", { "10", "10" })["error"], "no window is shown");
    auto window = Window::create({ 0, 0, 375, 667 });
    window->setRootViewController(ViewController::create());
    window->makeKeyAndVisible();
    auto button = Button::create(ButtonType::Custom, { 0, 0, 50, 50 });
    int pressed = 0;
    button->addAction(ControlEventTouchUpInside, [&](Control&) { ++pressed; });
    window->rootViewController()->view()->addSubview(button);
    // Coordinates may be fractional; the point falls on the 50 x 50 button at the top-left, fires
    // its touch-up-inside action and reports the class of the view hit.
    EXPECT_EQ(dispatch("tap", { "25", "25.5" })["result"]["view"], "Button");
    EXPECT_EQ(pressed, 1);
    // Refused cases: no coordinates, one, non-numbers, three, and a number with trailing
    // characters.
    for (auto bad : std::vector<std::vector<std::string>> { {}, { "1" }, { "x", "1" }, { "1", "2", "3" }, { "1e", "2" } })
        EXPECT_EQ(dispatch("tap", bad)["ok"], false);
    // x = 500 lies past the screen's width of 375.
    EXPECT_EQ(dispatch("tap", { "500", "10" })["error"], "the point lies outside the screen");
    // Without a display the window has no host to take a picture of.
    EXPECT_EQ(dispatch("screenshot", { "shot.png" })["error"], "no window is shown");
    // None of the refused taps pressed the button.
    EXPECT_EQ(pressed, 1);

    int status = -1;
    Application::setTerminationHandler([&](int code) { status = code; });
    EXPECT_EQ(dispatch("quit", {})["ok"], true);
    // quit passes status 0 to the termination handler, which may run after the reply, so the loop
    // is pumped until it does.
    PUMP_UNTIL(status == 0);
}
