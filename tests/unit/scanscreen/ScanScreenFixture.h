/*
 * Before each test, sets up a fresh device folder in a temporary directory, the sample bundle, a
 * log file, a camera that shows nothing and short transitions. Tests then build a key window with
 * a plain root controller and present the scanning screen from it. `answers` records what the
 * screen's finish and cancel blocks receive, in order. `setDevice` needs the current device made
 * in SetUp. `present` builds the window on first use. TearDown waits for any transition to end,
 * then releases the screen, root and window before clearing the current device.
 */
#pragma once

#include "Plugins/scanner/ScanViewController.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/SceneCamera.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "tests/support/FileText.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

// A phone of a given screen size with the sample bundle, a key window and a root screen, on which
// tests present the scanning screen as the plug-in does.
class ScanScreenFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device folder sits in the per-test temporary directory, so each test starts from its
        // own settings.
        auto device = platform::DeviceFolder::open(dir / "device");
        ASSERT_TRUE(device.ok()) << device.error();
        platform::DeviceFolder::setCurrent(*device);
        ASSERT_TRUE(platform::Bundle::setMainBundle(HYBRID_SOURCE_DIR "/bundle").ok());
        ASSERT_TRUE(platform::Log::setFile(dir / "log.txt"));
        platform::SceneCamera::showNothing();
        // A 30 ms animation keeps each animated present or dismiss short enough to pump through
        // quickly.
        platform::ViewController::setAnimatedTransitionDuration(std::chrono::milliseconds(30));
    }

    void TearDown() override
    {
        // Runs the loop until no presentation or dismissal is under way, so nothing is released in
        // the middle of an animation.
        hybridtest::pumpUntil([] { return !platform::ViewController::isTransitionInProgress(); });
        screen.reset();
        root.reset();
        // Clears the application's key window before the window itself is released.
        platform::Application::sharedApplication().setKeyWindow(nullptr);
        window.reset();
        // Cleared last, after everything that was set up on top of the current device is gone.
        platform::DeviceFolder::setCurrent(nullptr);
    }

    void setDevice(nlohmann::json patch)
    {
        // Applies the JSON patch to the current device's settings and fails the test with the
        // returned error if the update is refused.
        auto updated = platform::DeviceFolder::current()->settings().update(patch);
        ASSERT_TRUE(updated.ok()) << updated.error();
    }

    void showWindow()
    {
        // The window covers the main screen's bounds, and its plain root controller is what
        // `present` presents from.
        auto bounds = platform::Screen::mainScreen().bounds();
        window = platform::Window::create(bounds);
        root = platform::ViewController::create();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }

    // Presents a new scanning screen as the plug-in does and records what its blocks receive.
    void present(bool withFinish = true, bool withCancel = true)
    {
        // Built lazily, so a test may call showWindow or setDevice itself before presenting.
        if (!window)
            showWindow();
        screen = ScanViewController::create();
        screen->setParVC(root);
        // Passing false leaves that block unset, so a test can see how the screen behaves without
        // it.
        if (withCancel)
            screen->setCancelScanAction([this](const std::string& text) { answers.push_back("cancel:" + text); });
        if (withFinish)
            screen->setFinishScanAction([this](const std::string& text) {
                answers.push_back("finish:" + text);
                // True only if nothing was presented on the root when the finish block ran, that
                // is, if the screen had already been dismissed by then.
                dismissedWhenFinished = root->presentedViewController() == nullptr;
            });
        // Animated, so a test must pump the loop before the screen is fully on screen.
        root->presentViewController(screen, true);
    }

    std::string log() const { return hybridtest::readFile(dir / "log.txt"); }

    // A finger on the screen's back button.
    static void tapBack(ScanViewController& screen)
    {
        // Finds the button by position: the view's first subview, then that subview's second
        // subview, then its first subview. Any change to that layout breaks this, and
        // static_pointer_cast does not check the type.
        auto button = std::static_pointer_cast<platform::Control>(screen.view()->subviews()[0]->subviews()[1]->subviews()[0]);
        // Touch-up-inside runs whatever actions the screen attached to the button, as a real tap
        // would.
        button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
    }

    hybridtest::TempDir dir;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<platform::ViewController> root;
    std::shared_ptr<ScanViewController> screen;
    std::vector<std::string> answers;
    bool dismissedWhenFinished { false };
};
