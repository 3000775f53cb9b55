/*
 * Tests of the in-app browser's navigation container, run inside a real key window whose root view
 * controller presents it. The fixture shortens animated transitions, makes a device folder in a
 * temporary directory the current one, and builds the window and root screen before each test.
 * Teardown waits out any running transition, then resets the status bar orientation, the key
 * window and the current device folder, because all three are process-wide. Presentation and
 * dismissal finish asynchronously, so the tests drive the run loop with the pump helpers before
 * they check anything.
 */
#include "Plugins/inappbrowser/HXQInAppBrowserNavigationController.h"
#include "platform/device/DeviceFolder.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Toolbar.h"
#include "platform/uikit/Window.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// An orientation delegate whose every answer differs from the container's defaults, so a test can
// tell who answered: no autorotation, the landscape mask, and yes only for LandscapeLeft.
class Policy : public kestrin::OrientationPolicy {
public:
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) const override
    {
        return orientation == InterfaceOrientation::LandscapeLeft;
    }
    bool shouldAutorotate() const override { return false; }
    uint32_t supportedInterfaceOrientations() const override { return InterfaceOrientationMaskLandscape; }
};

class NavigationContainer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With 20 ms transitions the pumps below return quickly; presenting and dismissing still
        // complete only on a later turn of the run loop.
        ViewController::setAnimatedTransitionDuration(20ms);
        // The system version that invertFrameIfNeeded reads is changed below through
        // DeviceFolder::current(), so a folder must be current before any test runs.
        auto device = DeviceFolder::open(folder.path() / "device");
        ASSERT_TRUE(device.ok());
        DeviceFolder::setCurrent(device.value());
        window = Window::create({ 0, 0, 375, 667 });
        root = ViewController::create();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        // Waiting first keeps a transition started by one test from finishing during the next one.
        hybridtest::pumpUntil([] { return !ViewController::isTransitionInProgress(); });
        Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::Portrait);
        Application::sharedApplication().setKeyWindow(nullptr);
        DeviceFolder::setCurrent(nullptr);
    }

    hybridtest::TempDir folder;
    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
};

// Takes the first Toolbar among the container view's direct subviews, or null if there is none;
// nested views are not searched.
std::shared_ptr<Toolbar> statusBarBacking(HXQInAppBrowserNavigationController& container)
{
    for (const auto& view : container.view()->subviews())
        if (auto bar = std::dynamic_pointer_cast<Toolbar>(view))
            return bar;
    return nullptr;
}

}

// A dismissal sent to the container while it presents nothing is dropped. Once it presents a
// sheet, the same call removes only the sheet and leaves the container on the root.
TEST_F(NavigationContainer, DismissalIsIgnoredUnlessTheContainerPresentsSomething)
{
    auto container = HXQInAppBrowserNavigationController::create(ViewController::create());
    root->presentViewController(container, false);
    PUMP_UNTIL(root->presentedViewController() == container && !ViewController::isTransitionInProgress());

    bool completed = false;
    container->dismissViewController(false, [&] { completed = true; });
    // Nothing signals that a request was ignored, so the test waits a fixed time instead of
    // pumping until a condition holds.
    hybridtest::pumpFor(100ms);
    EXPECT_FALSE(completed) << "the completion of an ignored request never runs";
    EXPECT_EQ(root->presentedViewController(), container) << "the container stays on screen";

    auto sheet = ViewController::create();
    container->presentViewController(sheet, false);
    PUMP_UNTIL(container->presentedViewController() == sheet && !ViewController::isTransitionInProgress());
    container->dismissViewController(false, [&] { completed = true; });
    PUMP_UNTIL(completed);
    EXPECT_EQ(container->presentedViewController(), nullptr);
    EXPECT_EQ(root->presentedViewController(), container);
}

// Without a delegate the answers are the defaults: autorotate, portrait only, and yes to
// LandscapeRight. With Policy set, each answer is the delegate's.
TEST_F(NavigationContainer, RotationQuestionsGoToTheDelegateOrGetTheDefaults)
{
    auto container = HXQInAppBrowserNavigationController::create(ViewController::create());
    EXPECT_TRUE(container->shouldAutorotate());
    EXPECT_EQ(container->supportedInterfaceOrientations(), InterfaceOrientationMaskPortrait);
    EXPECT_TRUE(container->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeRight));

    auto policy = std::make_shared<Policy>();
    container->setOrientationDelegate(policy);
    EXPECT_FALSE(container->shouldAutorotate());
    EXPECT_EQ(container->supportedInterfaceOrientations(), InterfaceOrientationMaskLandscape);
    EXPECT_FALSE(container->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeRight));
    EXPECT_TRUE(container->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));

    // With the only strong reference gone, the container falls back to its defaults.
    policy.reset();
    EXPECT_EQ(container->supportedInterfaceOrientations(), InterfaceOrientationMaskPortrait) << "the delegate is held weakly";
}

TEST_F(NavigationContainer, TheBarBehindTheStatusBarFollowsTheSystemVersionAndOrientation)
{
    auto container = HXQInAppBrowserNavigationController::create(ViewController::create());
    struct Case {
        const char* version;
        InterfaceOrientation orientation;
        Rect statusBar;
        Rect expected;
    };
    // On 7.1 the frame is moved to the origin and, in either landscape orientation, its width and
    // height are swapped: {300,0,20,480} becomes {0,0,480,20}, and portrait {10,5,320,20} becomes
    // {0,0,320,20}. On 8.0 and 10.3 the frame comes back unchanged.
    const Case cases[] {
        { "7.1", InterfaceOrientation::LandscapeRight, { 300, 0, 20, 480 }, { 0, 0, 480, 20 } },
        { "7.1", InterfaceOrientation::LandscapeLeft, { 300, 0, 20, 480 }, { 0, 0, 480, 20 } },
        { "7.1", InterfaceOrientation::Portrait, { 10, 5, 320, 20 }, { 0, 0, 320, 20 } },
        { "8.0", InterfaceOrientation::LandscapeRight, { 300, 0, 20, 480 }, { 300, 0, 20, 480 } },
        { "10.3", InterfaceOrientation::Portrait, { 10, 5, 320, 20 }, { 10, 5, 320, 20 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The version must be written before the frame is asked for, since each case reads the
        // settings afresh.
        ASSERT_TRUE(DeviceFolder::current()->settings().update({ { "systemVersion", c.version } }).ok());
        Application::sharedApplication().setStatusBarOrientation(c.orientation);
        EXPECT_EQ(container->invertFrameIfNeeded(c.statusBar), c.expected);
    }

    // Portrait is set again so the bar's frame is compared with an unrotated status bar frame.
    Application::sharedApplication().setStatusBarOrientation(InterfaceOrientation::Portrait);
    auto bar = statusBarBacking(*container);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->frame(), Application::sharedApplication().statusBarFrame());
    EXPECT_EQ(bar->autoresizingMask(), AutoresizingFlexibleWidth);
    EXPECT_EQ(bar->barStyle(), BarStyle::Default);
    EXPECT_EQ(container->view()->subviews().back(), bar) << "the bar is added after the root screen's view";
}
