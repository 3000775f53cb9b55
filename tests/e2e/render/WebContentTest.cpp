#include "platform/device/ControlCommands.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/FileManager.h"
#include "platform/render/RenderHost.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ApplicationMain.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Window.h"
#include "platform/webkit/WebView.h"
#include "tests/e2e/render/Picture.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace platform;
using hybridtest::colourAt;
using hybridtest::Picture;
using nlohmann::json;

namespace {

// A green page with a button, a check box and a wide strip, each recording what reaches it.
constexpr const char* page = R"HTML(<!doctype html><html><head><style>
html, body { margin: 0; height: 100%; background: rgb(0, 200, 0); }
#b { position: absolute; left: 40px; top: 100px; width: 120px; height: 60px; }
#c { position: absolute; left: 40px; top: 200px; width: 30px; height: 30px; margin: 0; }
#strip { position: absolute; left: 200px; top: 300px; width: 160px; height: 100px; }
</style></head><body>
<button id="b">tap me</button><input type="checkbox" id="c"><div id="strip"></div>
<script>
  window.seen = []; window.stripClicks = 0;
  const b = document.getElementById('b');
  for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'])
    b.addEventListener(type, e => seen.push(type + '@' + e.clientX + ',' + e.clientY + (e.pointerType ? ':' + e.pointerType : '')));
  b.addEventListener('click', () => { b.textContent = 'tapped'; });
  document.getElementById('strip').addEventListener('click', () => stripClicks++);
</script></body></html>)HTML";

class LoadCounter : public WebViewDelegate {
public:
    void didFinishLoad(WebView&) override { ++finishes; }
    int finishes { 0 };
};

// The web view fills the window but for a 10-point margin on the left, so page and window
// coordinates differ; a native button lies over the left part of the strip.
class WebContent : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home = new hybridtest::TempDir;
        FileManager::setHomeDirectory(home->path());
    }

    void SetUp() override
    {
        ASSERT_TRUE(RenderHost::displayAvailable());
        auto device = DeviceFolder::open(dir / "device");
        ASSERT_TRUE(device) << device.error();
        DeviceFolder::setCurrent(*device);
        ApplicationMain::registerControlCommands();

        window = Window::create({ 0, 0, 375, 667 });
        auto root = ViewController::create();
        window->setRootViewController(root);
        root->view()->setBackgroundColor(Color::whiteColor());
        web = WebView::create({ 10, 0, 365, 667 });
        web->setDelegate(loads);
        root->view()->addSubview(web);
        cover = Button::create(ButtonType::Custom, { 210, 300, 100, 100 });
        cover->setBackgroundColor(Color::redColor());
        cover->addAction(ControlEventTouchUpInside, [this](Control&) { ++coverTaps; });
        root->view()->addSubview(cover);
        window->makeKeyAndVisible();
        web->loadHTMLString(page);
        PUMP_UNTIL(loads->finishes == 1);
    }

    void TearDown() override
    {
        Application::sharedApplication().setKeyWindow(nullptr);
        DeviceFolder::setCurrent(nullptr);
    }

    json command(const std::string& name, std::vector<std::string> args)
    {
        json answer;
        ControlCommands::dispatch(name, args, ControlResponder(dir.path(), [&](const json& reply) { answer = reply; }));
        EXPECT_TRUE(hybridtest::pumpUntil([&] { return !answer.is_null(); })) << "no answer to " << name;
        return answer;
    }

    json eval(const std::string& script)
    {
        std::optional<Result<json>> result;
        web->evaluateJavaScript(script, [&](Result<json> r) { result = std::move(r); });
        EXPECT_TRUE(hybridtest::pumpUntil([&] { return result.has_value(); })) << "no answer to " << script;
        if (!result || !result->ok())
            return "script failed";
        return result->value();
    }

    static hybridtest::TempDir* home;
    hybridtest::TempDir dir;
    std::shared_ptr<Window> window;
    std::shared_ptr<WebView> web;
    std::shared_ptr<Button> cover;
    std::shared_ptr<LoadCounter> loads { std::make_shared<LoadCounter>() };
    int coverTaps { 0 };
};

hybridtest::TempDir* WebContent::home = nullptr;

}

TEST_F(WebContent, ScreenshotShowsANativeViewOverTheWebViewAndTheStatusBar)
{
    // WebKit paints a few frames after the load has finished. The loop runs free for 100 ms after
    // each shot is read: a shot that takes longer than the spacing (a slow or busy machine) would
    // otherwise follow the last at every turn, and the turns would only ever run the timers, never
    // the toolkit's lower-priority drawing.
    auto shot = dir / "screen.png";
    auto last = std::chrono::steady_clock::time_point();
    PUMP_UNTIL(std::chrono::steady_clock::now() - last >= std::chrono::milliseconds(100) && [&] {
        bool painted = command("screenshot", { "screen.png" })["ok"] == true && colourAt(Picture(shot), 300, 600, 0, 200, 0);
        last = std::chrono::steady_clock::now();
        return painted;
    }());

    Picture picture(shot);
    ASSERT_TRUE(picture.valid());
    EXPECT_EQ(picture.width(), 375);
    EXPECT_EQ(picture.height(), 667);
    EXPECT_TRUE(colourAt(picture, 250, 350, 255, 0, 0)) << "the native view lies over the page";
    EXPECT_TRUE(colourAt(picture, 330, 350, 0, 200, 0)) << "the page beside the native view";
    EXPECT_TRUE(colourAt(picture, 5, 300, 255, 255, 255)) << "the root view left of the web view";
    EXPECT_TRUE(colourAt(picture, 20, 10, 0, 200, 0)) << "the status bar lets the page show through";
    EXPECT_GT(picture.darkPixelsIn(150, 0, 225, 20), 10) << "the status bar's clock";
    EXPECT_EQ(picture.darkPixelsIn(150, 30, 225, 50), 0);
    // The page's button is drawn by WebKit: its face differs from the page's green.
    EXPECT_FALSE(colourAt(picture, 110, 130, 0, 200, 0));
}

TEST_F(WebContent, ATapReachesThePageAsAFingerWouldAndANativeViewKeepsItsOwnTaps)
{
    // The button lies at (40..160, 100..160) of the page, 10 points further right in the window.
    auto answer = command("tap", { "110", "130" });
    EXPECT_EQ(answer, (json { { "ok", true }, { "result", { { "view", "WebView" } } } }));
    EXPECT_EQ(eval("document.getElementById('b').textContent"), "tapped");
    EXPECT_EQ(eval("seen"), json::array({ "pointerdown@100,130:touch", "mousedown@100,130", "pointerup@100,130:touch",
                                "mouseup@100,130", "click@100,130" }));

    // A check box toggles and takes the focus, as under a finger.
    command("tap", { "65", "215" });
    EXPECT_EQ(eval("[document.getElementById('c').checked, document.activeElement.id]"), json::array({ true, "c" }));

    // Over the native view the view takes the tap and the page gets nothing; beside it the page does.
    EXPECT_EQ(command("tap", { "250", "350" })["result"]["view"], "Button");
    EXPECT_EQ(coverTaps, 1);
    EXPECT_EQ(eval("stripClicks"), 0);
    command("tap", { "340", "350" });
    EXPECT_EQ(eval("stripClicks"), 1);

    // A finger that moves away before lifting scrolls rather than taps.
    window->sendTouch(TouchPhase::Began, { 340, 350 });
    window->sendTouch(TouchPhase::Moved, { 340, 320 });
    window->sendTouch(TouchPhase::Ended, { 340, 310 });
    // A touch the system cancels does not click either.
    window->sendTouch(TouchPhase::Began, { 340, 350 });
    window->sendTouch(TouchPhase::Cancelled, { 340, 350 });
    window->sendTouch(TouchPhase::Ended, { 340, 350 });
    EXPECT_EQ(eval("stripClicks"), 1);
}
