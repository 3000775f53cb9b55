#include "Plugins/scanner/ScanViewController.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/SceneCamera.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/render/RenderHost.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "tests/e2e/render/Picture.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono_literals;
using hybridtest::colourAt;
using hybridtest::Picture;

namespace {

class ScanScreenRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RenderHost::displayAvailable());
        ViewController::setAnimatedTransitionDuration(30ms);
        auto device = DeviceFolder::open(dir / "device");
        ASSERT_TRUE(device) << device.error();
        DeviceFolder::setCurrent(*device);
        ASSERT_TRUE(Bundle::setMainBundle(HYBRID_SOURCE_DIR "/bundle").ok());
    }
    void TearDown() override
    {
        SceneCamera::showNothing();
        hybridtest::pumpUntil([] { return !ViewController::isTransitionInProgress(); });
        Application::sharedApplication().setKeyWindow(nullptr);
        DeviceFolder::setCurrent(nullptr);
    }

    hybridtest::TempDir dir;
};

}

// What a person sees: the black bar with its Chinese title, the camera picture dimmed around the scan
// square and clear inside it, with the picture held up in front of the camera in the square's middle.
TEST_F(ScanScreenRender, ScreenshotShowsTheBarTheDimmedCameraPictureAndTheHeldUpPicture)
{
    // A red picture to hold up.
    std::vector<uint8_t> red(40 * 40 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 230;
        red[i + 3] = 255;
    }
    ASSERT_TRUE(Image::imageWithRGBA(40, 40, red)->writePNG(dir / "red.png"));
    std::optional<Status> shown;
    SceneCamera::show(dir / "red.png", false, [&](Status status) { shown = std::move(status); });
    PUMP_UNTIL(shown.has_value());
    ASSERT_TRUE(shown->ok()) << shown->error();

    for (auto [width, height] : { std::pair { 320, 568 }, std::pair { 375, 667 } }) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        ASSERT_TRUE(DeviceFolder::current()->settings().update({ { "screenWidth", width }, { "screenHeight", height } }).ok());
        auto window = Window::create(Screen::mainScreen().bounds());
        auto root = ViewController::create();
        window->setRootViewController(root);
        root->view()->setBackgroundColor(Color::whiteColor());
        window->makeKeyAndVisible();
        auto screen = ScanViewController::create();
        screen->setParVC(root);
        root->presentViewController(screen, true);
        PUMP_UNTIL(!ViewController::isTransitionInProgress() && screen->captureSession() && screen->captureSession()->framesDelivered() > 2);

        auto shot = dir / ("scan-" + std::to_string(width) + ".png");
        bool saved = false;
        PUMP_UNTIL((saved = window->host()->screenshot(shot).ok()));
        Picture picture(shot);
        ASSERT_TRUE(picture.valid());
        ASSERT_EQ(picture.width(), width);
        Rect square = ScanViewController::scanSquare(width, height);
        int cx = static_cast<int>(square.midX());
        int cy = static_cast<int>(square.midY());
        // The held-up picture in the square's middle, clear; its white card around it.
        EXPECT_TRUE(colourAt(picture, cx, cy, 230, 0, 0));
        EXPECT_TRUE(colourAt(picture, cx - static_cast<int>(0.26 * width), cy, 255, 255, 255));
        // Inside the square but off the card: the grey scene, not dimmed.
        EXPECT_TRUE(colourAt(picture, static_cast<int>(square.minX()) + 12, static_cast<int>(square.minY()) + 40, 128, 128, 128));
        // Below the square: dimmed to half.
        EXPECT_TRUE(colourAt(picture, 5, static_cast<int>(square.maxY()) + 40, 64, 64, 64));
        // The bar: black, with white glyphs of "扫描二维码" in its title.
        EXPECT_TRUE(colourAt(picture, width - 5, 45, 0, 0, 0));
        int bright = 0;
        Rect title { (width - 100) / 2.0, 28, 100, 20 };
        for (int y = static_cast<int>(title.minY()); y < title.maxY(); ++y)
            for (int x = static_cast<int>(title.minX()); x < title.maxX(); ++x)
                bright += picture.at(x, y).r > 160;
        EXPECT_GT(bright, 60) << "the bar title's glyphs";

        root->dismissViewController(false);
        PUMP_UNTIL(!root->presentedViewController());
        Application::sharedApplication().setKeyWindow(nullptr);
        window->host()->close();
    }
}
