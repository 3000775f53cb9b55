/*
 * Exercises the "views" control command that ViewDump registers, which replies with JSON
 * describing the key window's view tree, the view controllers on screen and the status bar. Before
 * each test the fixture opens a device folder in a temporary directory, sets a 320 by 568 screen,
 * makes that device current and registers the command. Teardown undoes all of this in turn, so no
 * test sees another's windows, device or command. The views helper sends the command with no
 * arguments and pumps the run loop until the responder has stored a reply, so every assertion
 * reads a finished answer.
 */
#include "platform/device/ControlCommands.h"
#include "platform/device/DeviceFolder.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/ViewDump.h"
#include "platform/uikit/Window.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <cfloat>
#include <gtest/gtest.h>

using namespace platform;
using nlohmann::json;

namespace {

// Differs from the base controller only by asking for the light-content status bar style, so the
// dumped status bar style shows whose preference is in effect.
class ScanScreen : public ViewController {
public:
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
};

class ViewDumpFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = DeviceFolder::open(dir / "device");
        ASSERT_TRUE(opened) << opened.error();
        device = *opened;
        // The window frames built by the tests use this same 320 by 568 size, and the status bar
        // frame the first test expects spans the 320-point width.
        ASSERT_TRUE(device->settings().update({ { "screenWidth", 320 }, { "screenHeight", 568 } }));
        DeviceFolder::setCurrent(device);
        ViewDump::registerControlCommand();
    }
    void TearDown() override
    {
        // A presentation or dismissal started by a test could otherwise still be running after the
        // key window and current device are cleared below.
        hybridtest::pumpUntil([] { return !ViewController::isTransitionInProgress(); });
        Application::sharedApplication().setKeyWindow(nullptr);
        DeviceFolder::setCurrent(nullptr);
        ControlCommands::unregisterCommand("views");
    }

    json views()
    {
        json answer;
        // The reply is written into answer, which starts as null, so a non-null answer means the
        // responder has run; the dispatch may answer later, hence the pump that follows.
        ControlCommands::dispatch("views", {}, ControlResponder(dir.path(), [&](const json& sent) { answer = sent; }));
        hybridtest::pumpUntil([&] { return !answer.is_null(); });
        return answer;
    }

    hybridtest::TempDir dir;
    std::shared_ptr<DeviceFolder> device;
};

}

TEST_F(ViewDumpFixture, DumpsEveryViewInDrawingOrderWithItsOwnFieldsAndRealFractions)
{
    auto window = Window::create({ 0, 0, 320, 568 });
    auto root = std::make_shared<ScanScreen>();
    root->setTitle("扫一扫");
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->view()->setBackgroundColor(Color::whiteColor());

    // Fractional origin and height (10.5, 160.5, 200.25) check that the dump keeps real fractions
    // instead of rounding to whole points.
    auto frameView = View::create({ 10.5, 160.5, 300, 200.25 });
    frameView->setAlpha(0.5);
    frameView->setUserInteractionEnabled(false);
    frameView->setTag(7);
    auto title = Label::create({ 4, 8.75, 200, 21 });
    title->setText("扫一扫");
    title->setFont(Font::boldSystemFontOfSize(18.5));
    title->setTextColor(Color::rgba(1, 0.5, 0, 1));
    title->setTextAlignment(TextAlignment::Center);
    frameView->addSubview(title);
    // A hidden view is still listed, with hidden set to true, rather than being left out of the
    // dump.
    auto hidden = View::create({ 0, 0, 1, 1 });
    hidden->setHidden(true);
    frameView->addSubview(hidden);
    root->view()->addSubview(frameView);

    auto back = Button::create(ButtonType::System, { 0, 20, 44, 44 });
    back->setTitle("Back");
    auto png = dir / "backArrow1.png";
    // 16 bytes of 255 fill a 2 by 2 image with four channels each; writing it as a file gives the
    // button and image view a file name the dump can report.
    ASSERT_TRUE(Image::imageWithRGBA(2, 2, std::vector<uint8_t>(16, 255))->writePNG(png));
    back->setImage(Image::imageWithContentsOfFile(png));
    root->view()->addSubview(back);
    auto arrow = ImageView::create(Image::imageWithContentsOfFile(png));
    root->view()->addSubview(arrow);
    // An image built from raw pixels has no file, so its dumped image field is expected to be
    // null.
    auto drawn = ImageView::create(Image::imageWithRGBA(1, 1, { 0, 0, 0, 255 }));
    root->view()->addSubview(drawn);

    // The first animation is keyed "scan", repeats FLT_MAX times and stays after finishing; the
    // second is added without a key, repeats 0.1 times and autoreverses, so both default and
    // non-default fields get checked.
    auto sweep = BasicAnimation::withKeyPath("position");
    sweep.fromValue = Point { 160, 160.5 };
    sweep.toValue = Point { 160, 360.25 };
    sweep.duration = 3.0;
    sweep.repeatCount = FLT_MAX;
    sweep.removedOnCompletion = false;
    sweep.fillMode = FillMode::Forwards;
    arrow->layer()->addAnimation(sweep, "scan");
    auto fade = BasicAnimation::withKeyPath("opacity");
    fade.toValue = 0.0;
    fade.repeatCount = 0.1f;
    fade.autoreverses = true;
    arrow->layer()->addAnimation(fade);

    json answer = views();
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    const json& dump = answer["result"];
    const json& top = dump["window"];
    EXPECT_EQ(top["class"], "Window");
    EXPECT_EQ(top["frame"], json::parse(R"({"x": 0, "y": 0, "width": 320, "height": 568})"));
    ASSERT_EQ(top["subviews"].size(), 1u);
    // The window has one subview, the root controller's view, which the dump tags with the
    // controller's class name.
    const json& rootView = top["subviews"][0];
    EXPECT_EQ(rootView["viewController"], "ScanScreen");
    EXPECT_EQ(rootView["backgroundColor"], json::parse(R"({"red": 1, "green": 1, "blue": 1, "alpha": 1})"));

    // Drawing order: back to front, depth first.
    std::vector<std::string> classes;
    for (auto& view : rootView["subviews"])
        classes.push_back(view["class"]);
    EXPECT_EQ(classes, (std::vector<std::string> { "View", "Button", "ImageView", "ImageView" }));

    const json& frame = rootView["subviews"][0];
    // Comparing the dumped text pins how numbers are written: 200.25 stays exact and 300 has no
    // decimal point; nlohmann::json's default object sorts its keys, hence the alphabetical order.
    EXPECT_EQ(frame["frame"].dump(), R"({"height":200.25,"width":300,"x":10.5,"y":160.5})");
    EXPECT_EQ(frame["alpha"].dump(), "0.5");
    EXPECT_EQ(frame["userInteractionEnabled"], false);
    EXPECT_EQ(frame["tag"], 7);
    const json& label = frame["subviews"][0];
    EXPECT_EQ(label["class"], "Label");
    EXPECT_EQ(label["frame"]["y"].dump(), "8.75");
    // With the root view at the window's origin, the label's window position is its superview's
    // origin plus its own: 10.5 + 4 = 14.5 and 160.5 + 8.75 = 169.25.
    EXPECT_EQ(label["frameInWindow"], json::parse(R"({"x": 14.5, "y": 169.25, "width": 200, "height": 21})"));
    EXPECT_EQ(label["text"], "扫一扫");
    EXPECT_EQ(label["fontSize"].dump(), "18.5");
    EXPECT_EQ(label["bold"], true);
    EXPECT_EQ(label["textColor"], json::parse(R"({"red": 1, "green": 0.5, "blue": 0, "alpha": 1})"));
    EXPECT_EQ(label["textAlignment"], "center");
    EXPECT_EQ(label["userInteractionEnabled"], false) << "labels take no touches";
    EXPECT_EQ(frame["subviews"][1]["hidden"], true);

    const json& button = rootView["subviews"][1];
    EXPECT_EQ(button["buttonType"], "system");
    EXPECT_EQ(button["title"], "Back");
    EXPECT_EQ(button["image"], "backArrow1.png");
    EXPECT_EQ(button["enabled"], true);
    EXPECT_EQ(rootView["subviews"][2]["image"], "backArrow1.png");
    EXPECT_TRUE(rootView["subviews"][3]["image"].is_null()) << "a picture made from pixels has no file";

    // Animations are listed in the order they were added to the layer.
    const json& animations = rootView["subviews"][2]["animations"];
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_EQ(animations[0]["key"], "scan");
    EXPECT_EQ(animations[0]["keyPath"], "position");
    EXPECT_EQ(animations[0]["from"].dump(), R"({"x":160,"y":160.5})");
    EXPECT_EQ(animations[0]["to"].dump(), R"({"x":160,"y":360.25})");
    EXPECT_EQ(animations[0]["duration"], 3);
    // Read back as a float so that it is compared with FLT_MAX itself.
    EXPECT_EQ(animations[0]["repeatCount"].get<float>(), FLT_MAX);
    EXPECT_EQ(animations[0]["autoreverses"], false);
    EXPECT_EQ(animations[0]["removedOnCompletion"], false);
    EXPECT_EQ(animations[0]["fillMode"], "forwards");
    EXPECT_EQ(animations[0]["finished"], false);
    EXPECT_TRUE(animations[1]["key"].is_null());
    EXPECT_TRUE(animations[1]["from"].is_null());
    EXPECT_EQ(animations[1]["to"], 0);
    // The float 0.1f is expected to print as 0.1, not as the longer digits of its widened double
    // value.
    EXPECT_EQ(animations[1]["repeatCount"].dump(), "0.1");
    EXPECT_EQ(animations[1]["autoreverses"], true);
    EXPECT_EQ(animations[1]["fillMode"], "removed");

    // The style comes from ScanScreen's override; the expected frame is the full width and 20
    // points high.
    EXPECT_EQ(dump["statusBar"], json::parse(R"({"hidden": false, "style": "lightContent", "frame": {"x": 0, "y": 0, "width": 320, "height": 20}})"));
    ASSERT_EQ(dump["screens"].size(), 1u);
    EXPECT_EQ(dump["screens"][0]["class"], "ScanScreen");
    EXPECT_EQ(dump["screens"][0]["title"], "扫一扫");
    EXPECT_TRUE(dump["screens"][0]["presents"].is_null());
}

TEST_F(ViewDumpFixture, ScreensShowWhatPresentsWhatAndTheirTransitions)
{
    auto window = Window::create({ 0, 0, 320, 568 });
    auto root = ViewController::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto modal = std::make_shared<ScanScreen>();
    bool shown = false;
    // Presented without animation, yet the dump taken right after still reports the transition as
    // running, so the completion is awaited with PUMP_UNTIL before the later checks.
    root->presentViewController(modal, false, [&] { shown = true; });

    json during = views()["result"];
    ASSERT_EQ(during["screens"].size(), 2u);
    EXPECT_EQ(during["screens"][0]["class"], "ViewController");
    EXPECT_EQ(during["screens"][0]["presents"], "ScanScreen");
    EXPECT_EQ(during["screens"][1]["presentedBy"], "ViewController");
    EXPECT_EQ(during["screens"][1]["beingPresented"], true);
    EXPECT_EQ(during["screens"][1]["modalPresentationStyle"], "fullScreen");
    EXPECT_EQ(during["transitionInProgress"], true);

    PUMP_UNTIL(shown);
    json after = views()["result"];
    EXPECT_EQ(after["screens"][1]["beingPresented"], false);
    EXPECT_EQ(after["transitionInProgress"], false);
    EXPECT_EQ(after["statusBar"]["style"], "lightContent");
    // The screen below a full-screen presentation is covered.
    ASSERT_EQ(after["window"]["subviews"].size(), 2u);
    // The covered flag is set on the root controller's view; the presented view lacks the key
    // entirely rather than holding false.
    EXPECT_EQ(after["window"]["subviews"][0]["coveredByPresentation"], true);
    EXPECT_FALSE(after["window"]["subviews"][1].contains("coveredByPresentation"));

    bool gone = false;
    // Until the completion runs, the dismissed screen is still listed and reports beingDismissed.
    modal->dismissViewController(false, [&] { gone = true; });
    EXPECT_EQ(views()["result"]["screens"][1]["beingDismissed"], true);
    PUMP_UNTIL(gone);
    // The status bar is hidden only around this one dump and shown again at once, so later tests
    // start with it visible.
    Application::sharedApplication().setStatusBarHidden(true);
    json last = views()["result"];
    Application::sharedApplication().setStatusBarHidden(false);
    EXPECT_EQ(last["screens"].size(), 1u);
    EXPECT_EQ(last["statusBar"]["hidden"], true);
}

// With no key window the command fails; an extra argument, which the fixture's helper cannot send,
// is dispatched directly and gets the usage error.
TEST_F(ViewDumpFixture, WithoutAWindowOrWithArgumentsTheCommandFails)
{
    json answer = views();
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "no window is shown");
    json extra;
    ControlCommands::dispatch("views", { "all" }, ControlResponder(dir.path(), [&](const json& sent) { extra = sent; }));
    PUMP_UNTIL(!extra.is_null());
    EXPECT_EQ(extra["error"], "usage: views");
}
