/*
 * Checks how the scanning screen is built: its view tree back to front with exact frames on two
 * portrait screen sizes, its texts, colours and scan-line animation, the pure layoutFor geometry
 * on short root views, and that missing pictures still leave a working back button. Frames are
 * compared one number at a time within 1e-9 through expectFrame.
 */
#include "ScanScreenFixture.h"

#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

#include <cfloat>
#include <fstream>

using namespace platform;

namespace {

// Compares each of the four numbers separately with a tolerance, since frames such as 56.25 come
// out of floating-point arithmetic, and tags each failure with `what`.
void expectFrame(const View& view, Rect expected, const char* what)
{
    Rect frame = view.frame();
    EXPECT_NEAR(frame.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(frame.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(frame.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(frame.height(), expected.height(), 1e-9) << what;
}

using ScanLayout = ScanScreenFixture;

}

// The screen's views, back to front, with their frames on the two phones.
TEST_F(ScanLayout, FramesColoursAndTextsOnBothScreenSizes)
{
    struct Expected {
        double width, height;
        Rect square, barTitle, topPanel, leftPanel, rightPanel, bottomPanel, hint;
    };
    // The numbers follow one rule: the square is 0.7 of the width and centred, so 320 gives 224 at
    // (48, 172); the top panel runs from the 60-high bar down to the square, 172 - 60 = 112; the
    // bottom panel fills below it, 568 - 396 = 172; and the hint sits 10 in from the bottom
    // panel's left and top edges, 20 narrower than the screen.
    const Expected sizes[] = {
        { 320, 568, { 48, 172, 224, 224 }, { 110, 28, 100, 20 }, { 0, 60, 320, 112 }, { 0, 172, 48, 224 }, { 272, 172, 48, 224 },
            { 0, 396, 320, 172 }, { 10, 406, 300, 21 } },
        { 375, 667, { 56.25, 202.25, 262.5, 262.5 }, { 137.5, 28, 100, 20 }, { 0, 60, 375, 142.25 }, { 0, 202.25, 56.25, 262.5 },
            { 318.75, 202.25, 56.25, 262.5 }, { 0, 464.75, 375, 202.25 }, { 10, 474.75, 355, 21 } },
    };
    for (auto& e : sizes) {
        SCOPED_TRACE(std::to_string(e.width) + " x " + std::to_string(e.height));
        setDevice({ { "screenWidth", e.width }, { "screenHeight", e.height }, { "camera", { { "devices", nullptr } } } });
        window.reset();
        present();
        PUMP_UNTIL(!ViewController::isTransitionInProgress());

        auto rootView = screen->view();
        EXPECT_EQ(screen->title(), "扫一扫");
        EXPECT_EQ(rootView->backgroundColor(), Color::white(0.94, 1.0));
        ASSERT_EQ(rootView->subviews().size(), 1u);
        auto& container = *rootView->subviews()[0];
        expectFrame(container, { 0, 0, e.width, e.height }, "container");
        EXPECT_TRUE(container.backgroundColor().isClear());
        auto& views = container.subviews();
        // Back to front: preview, top bar, frame image, scan line, the four panels and the hint
        // label.
        ASSERT_EQ(views.size(), 9u);

        EXPECT_EQ(views[0], screen->previewView());
        expectFrame(*views[0], { 0, 0, e.width, e.height }, "preview");

        auto& topBar = *views[1];
        expectFrame(topBar, { 0, 0, e.width, 60 }, "top bar");
        EXPECT_EQ(topBar.backgroundColor(), Color::blackColor());
        ASSERT_EQ(topBar.subviews().size(), 2u);
        auto button = std::dynamic_pointer_cast<Button>(topBar.subviews()[0]);
        ASSERT_TRUE(button);
        EXPECT_EQ(button->buttonType(), ButtonType::Custom);
        EXPECT_TRUE(button->title().empty());
        EXPECT_FALSE(button->image());
        expectFrame(*button, { 7.5, 0, 60, 60 }, "back button");
        // The arrow is a subview of an untitled, imageless button, not the button's own image.
        ASSERT_EQ(button->subviews().size(), 1u);
        auto arrow = std::dynamic_pointer_cast<ImageView>(button->subviews()[0]);
        ASSERT_TRUE(arrow && arrow->image());
        expectFrame(*arrow, { 0, 28, 20, 20 }, "back arrow");
        auto barTitle = std::dynamic_pointer_cast<Label>(topBar.subviews()[1]);
        ASSERT_TRUE(barTitle);
        expectFrame(*barTitle, e.barTitle, "bar title");
        EXPECT_EQ(barTitle->text(), "扫描二维码");
        EXPECT_EQ(barTitle->font().pointSize, 17);
        EXPECT_EQ(barTitle->textColor(), Color::whiteColor());
        EXPECT_EQ(barTitle->textAlignment(), TextAlignment::Center);

        auto frameImage = std::dynamic_pointer_cast<ImageView>(views[2]);
        ASSERT_TRUE(frameImage && frameImage->image());
        expectFrame(*frameImage, e.square, "frame image");
        EXPECT_EQ(views[3], screen->scanLineView());
        ASSERT_TRUE(screen->scanLineView()->image());
        expectFrame(*views[3], { e.square.x(), e.square.y(), e.square.width(), 2 }, "scan line");

        const Rect panels[] = { e.topPanel, e.leftPanel, e.rightPanel, e.bottomPanel };
        // Views 4 to 7 are the top, left, right and bottom panels, in that order, each black at
        // half opacity.
        for (int i = 0; i < 4; ++i) {
            expectFrame(*views[4 + i], panels[i], "panel");
            EXPECT_EQ(views[4 + i]->backgroundColor(), Color::blackColor());
            EXPECT_EQ(views[4 + i]->alpha(), 0.5);
        }

        EXPECT_EQ(views[8], screen->titleLabel());
        expectFrame(*views[8], e.hint, "hint");
        EXPECT_EQ(screen->titleLabel()->text(), "请将二维码放置于取景框内");
        EXPECT_EQ(screen->titleLabel()->font().pointSize, 13);
        EXPECT_EQ(screen->titleLabel()->textColor(), Color::whiteColor());
        EXPECT_EQ(screen->titleLabel()->textAlignment(), TextAlignment::Center);

        // No view follows size changes: the layout stays as built.
        std::vector<const View*> all { &container };
        // Walks the tree breadth first by index, since push_back can reallocate `all` and would
        // invalidate iterators.
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i]->autoresizingMask(), AutoresizingNone);
            for (auto& child : all[i]->subviews())
                all.push_back(child.get());
        }
        EXPECT_EQ(screen->preferredStatusBarStyle(), StatusBarStyle::LightContent);
        EXPECT_FALSE(screen->shouldAutorotate());

        // The scan line sweeps the scanning square top to bottom in 3 s, then jumps back.
        auto& animations = screen->scanLineView()->layer()->animations();
        ASSERT_EQ(animations.size(), 1u);
        auto& [key, animation] = animations[0];
        EXPECT_EQ(key, "");
        EXPECT_EQ(animation.keyPath, "position");
        // The line's centre moves from the square's top edge to its bottom edge at mid-width: on
        // 320 x 568, from (160, 172) to (160, 396).
        EXPECT_EQ(std::get<Point>(*animation.fromValue), (Point { e.width / 2, e.square.y() }));
        EXPECT_EQ(std::get<Point>(*animation.toValue), (Point { e.width / 2, e.square.maxY() }));
        EXPECT_EQ(animation.duration, 3.0);
        // A repeat count of FLT_MAX repeats with no practical end; with removal off and forwards
        // fill, the last frame is kept between runs.
        EXPECT_EQ(animation.repeatCount, FLT_MAX);
        EXPECT_FALSE(animation.autoreverses);
        EXPECT_FALSE(animation.cumulative);
        EXPECT_FALSE(animation.removedOnCompletion);
        EXPECT_EQ(animation.fillMode, FillMode::Forwards);

        // Dismissed without animation so the next size starts from an empty root.
        root->dismissViewController(false);
        PUMP_UNTIL(!root->presentedViewController());
    }
}

// Short root views (a landscape phone) keep every panel at a size of 0 or more.
TEST(ScanLayoutGeometry, ShortRootViewsClampPanelsToZero)
{
    // Each pair is a root view size and a screen size; the third has a root shorter than its
    // screen.
    const Size shapes[][2] = {
        { { 568, 320 }, { 568, 320 } },
        { { 667, 375 }, { 667, 375 } },
        { { 320, 100 }, { 320, 568 } },
        { { 320, 0 }, { 320, 0 } },
    };
    for (auto& [root, screenSize] : shapes) {
        auto layout = ScanViewController::layoutFor(root, screenSize);
        for (const Rect& panel : { layout.topPanel, layout.leftPanel, layout.rightPanel, layout.bottomPanel, layout.hint }) {
            EXPECT_GE(panel.width(), 0) << root.width << " x " << root.height;
            EXPECT_GE(panel.height(), 0) << root.width << " x " << root.height;
        }
        // The side panels start where the top one ends, under the bar.
        EXPECT_EQ(layout.leftPanel.y(), layout.topPanel.maxY());
        // The top panel starts under the 60-high bar, so even at height 0 the side panels start at
        // 60 or lower.
        EXPECT_GE(layout.leftPanel.y(), 60);
    }
    auto landscape = ScanViewController::layoutFor({ 568, 320 }, { 568, 320 });
    EXPECT_EQ(landscape.topPanel.height(), 0);
    EXPECT_EQ(landscape.bottomPanel.height(), 0);
    // On 568 x 320 the square side is 0.7 * 568 = 397.6, taller than the root, so the top and
    // bottom panels clamp to 0 and the side panels run from 60 down to the square's bottom, (320 +
    // 397.6) / 2.
    EXPECT_NEAR(landscape.leftPanel.height(), (320 + 0.7 * 568) / 2 - 60, 1e-9);
}

TEST_F(ScanLayout, MissingPicturesLeaveEmptyImageViewsAndTheBackButtonStillWorks)
{
    // A bundle whose scanner resources hold no pictures.
    std::filesystem::create_directories(dir / "app" / "HXQBarcodeScanner.bundle");
    // A plist that only names the bundle identifier, next to an empty scanner bundle directory.
    std::ofstream(dir / "app" / "Info.plist") << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>test.scan</string></dict></plist>";
    ASSERT_TRUE(Bundle::setMainBundle(dir / "app").ok());
    present();
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    auto& views = screen->view()->subviews()[0]->subviews();
    // Views 2 and 3 are the frame image and the scan line; both stay without images.
    EXPECT_FALSE(std::static_pointer_cast<ImageView>(views[2])->image());
    EXPECT_FALSE(screen->scanLineView()->image());
    auto button = views[1]->subviews()[0];
    EXPECT_FALSE(std::static_pointer_cast<ImageView>(button->subviews()[0])->image());
    // A tap on the arrow reaches the button.
    window->sendTap({ 10, 35 });
    PUMP_UNTIL(answers.size() == 1);
    EXPECT_EQ(answers[0], "cancel:cancel");
}
