/*
 * Drives the platform's view layer against a real GTK display and checks what it draws and how it
 * routes input. The Render fixture requires a window host and a display, shortens animated
 * transitions, and makes a device folder in a temporary folder current; TearDown waits out any
 * transition, drops the key window and clears that folder. Each test builds a window and view
 * tree, makes it key and visible, and pumps the main loop until widgets map. It then reads
 * screenshots back with Picture or asks GTK which widget lies under a point. The last two tests
 * run whole applications through ApplicationMain instead.
 */
#include "platform/device/ControlCommands.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/render/RenderHost.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/AlertController.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ApplicationMain.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"
#include "tests/e2e/render/Picture.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace platform;
using namespace std::chrono_literals;
using hybridtest::colourAt;
using hybridtest::Picture;
using hybridtest::Rgb;

namespace {

// Stands in for the web view: a toolkit widget that paints itself solid blue.
class NativeBlueView : public View {
public:
    // The constructor is private, so instances only exist inside a shared_ptr made here.
    static std::shared_ptr<NativeBlueView> create(const Rect& frame) { return std::shared_ptr<NativeBlueView>(new NativeBlueView(frame)); }
    // Drops the reference taken by g_object_ref_sink, so the widget stays alive after the host
    // unparents it, until the view itself is destroyed.
    ~NativeBlueView() override { g_object_unref(m_widget); }
    void* nativeWidget() const override { return m_widget; }
    std::string className() const override { return "NativeBlueView"; }
    GtkWidget* widget() const { return m_widget; }

private:
    explicit NativeBlueView(const Rect& frame)
        : View(frame)
    {
        m_widget = gtk_drawing_area_new();
        // Sinking the floating reference gives this view ownership, so the widget still exists
        // after its view is removed from the tree.
        g_object_ref_sink(m_widget);
        // A captureless lambda converts to the C draw callback; it ignores the size and paints the
        // whole area blue.
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(m_widget), [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer) {
            cairo_set_source_rgb(cr, 0, 0, 1);
            cairo_paint(cr);
        }, nullptr, nullptr);
    }
    GtkWidget* m_widget;
};

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Linking the render library installs its window host before main.
        ASSERT_TRUE(Window::hasHostFactory());
        ASSERT_TRUE(RenderHost::displayAvailable());
        // Short transitions keep the waits on presentations, dismissals and alerts brief.
        ViewController::setAnimatedTransitionDuration(60ms);
        auto device = DeviceFolder::open(dir / "device");
        ASSERT_TRUE(device) << device.error();
        // Code under test finds its device folder through the current one; TearDown resets it to
        // null.
        DeviceFolder::setCurrent(*device);
    }
    void TearDown() override
    {
        // A transition still running would otherwise carry over into the next test.
        hybridtest::pumpUntil([] { return !ViewController::isTransitionInProgress(); });
        Application::sharedApplication().setKeyWindow(nullptr);
        DeviceFolder::setCurrent(nullptr);
    }

    hybridtest::TempDir dir;
};

}

TEST_F(Render, ScreenshotShowsNativeViewsOverANativeWidgetAndTheStatusBar)
{
    auto window = Window::create({ 0, 0, 375, 667 });
    auto root = ViewController::create();
    window->setRootViewController(root);
    root->view()->setBackgroundColor(Color::whiteColor());
    // The blue widget spans x 20 to 220 and y 100 to 300. The red cover lies wholly inside it, and
    // the half-transparent square from 150,150 to 190,190 overlaps it.
    auto web = NativeBlueView::create({ 20, 100, 200, 200 });
    auto cover = View::create({ 50, 150, 50, 50 });
    cover->setBackgroundColor(Color::redColor());
    auto half = View::create({ 150, 150, 40, 40 });
    half->setBackgroundColor(Color::redColor());
    half->setAlpha(0.5);
    root->view()->addSubview(web);
    root->view()->addSubview(cover);
    root->view()->addSubview(half);
    // Views nested two deep at non-zero origins: each lies at its frame in its superview, once.
    auto outer = View::create({ 200, 400, 100, 100 });
    outer->setBackgroundColor(Color::greenColor());
    auto middle = View::create({ 10, 10, 80, 80 });
    middle->setBackgroundColor(Color::blueColor());
    auto inner = View::create({ 10, 10, 20, 20 });
    inner->setBackgroundColor(Color::redColor());
    middle->addSubview(inner);
    outer->addSubview(middle);
    // Expected absolute positions: green outer from 200,400, blue middle from 210,410, red inner
    // from 220,420 to 240,440. An offset applied twice would move the probes at 205,405, 260,460
    // and 230,430 off these colours.
    root->view()->addSubview(outer);
    window->makeKeyAndVisible();

    ASSERT_TRUE(window->host());
    // Picking and screenshots only mean something once GTK has mapped the widget into the host.
    PUMP_UNTIL(gtk_widget_get_mapped(web->widget()));
    GtkWidget* screen = gtk_widget_get_parent(web->widget());
    ASSERT_TRUE(screen);
    hybridtest::pumpFor(100ms);
    // The widget sits at its view's frame, so the toolkit delivers clicks there to it.
    EXPECT_EQ(gtk_widget_pick(screen, 30, 110, GTK_PICK_DEFAULT), web->widget());
    // 219,299 is the widget's last pixel inside its 200-wide frame from 20,100; 221 is just
    // outside it, where the parent itself is hit.
    EXPECT_EQ(gtk_widget_pick(screen, 219, 299, GTK_PICK_DEFAULT), web->widget());
    EXPECT_EQ(gtk_widget_pick(screen, 221, 110, GTK_PICK_DEFAULT), screen);

    auto shot = dir / "shot.png";
    auto status = window->host()->screenshot(shot);
    ASSERT_TRUE(status) << status.error();
    Picture picture(shot);
    ASSERT_TRUE(picture.valid());
    EXPECT_EQ(picture.width(), 375);
    EXPECT_EQ(picture.height(), 667);
    EXPECT_TRUE(colourAt(picture, 30, 110, 0, 0, 255));   // the native widget
    EXPECT_TRUE(colourAt(picture, 60, 160, 255, 0, 0));   // a native view lying over it
    EXPECT_TRUE(colourAt(picture, 160, 160, 128, 0, 128)); // half-transparent red over blue
    // 300,600 lies outside every view, so it shows the root's white.
    EXPECT_TRUE(colourAt(picture, 300, 600, 255, 255, 255));
    EXPECT_TRUE(colourAt(picture, 205, 405, 0, 255, 0));
    EXPECT_TRUE(colourAt(picture, 260, 460, 0, 0, 255));
    EXPECT_TRUE(colourAt(picture, 230, 430, 255, 0, 0));
    // The top band must hold the status bar's clock, while the strip from 0,40 to 20,90 must stay
    // free of dark pixels.
    EXPECT_GT(picture.darkPixelsIn(150, 0, 225, 20), 10); // the clock of the status bar
    EXPECT_EQ(picture.darkPixelsIn(0, 40, 20, 90), 0);

    // The status bar turns white text for a light-content application look.
    auto frameMoved = Rect(20, 300, 200, 200);
    // Moving the frame must move the widget: the old top-left now shows the root's white and the
    // new one shows blue.
    web->setFrame(frameMoved);
    hybridtest::pumpFor(100ms);
    ASSERT_TRUE(window->host()->screenshot(shot));
    Picture moved(shot);
    EXPECT_TRUE(colourAt(moved, 30, 310, 0, 0, 255));
    EXPECT_TRUE(colourAt(moved, 30, 110, 255, 255, 255));

    // A view taken out of the tree gives its widget back.
    web->removeFromSuperview();
    // Waits until the host has unparented the widget.
    PUMP_UNTIL(gtk_widget_get_parent(web->widget()) == nullptr);

    // A screenshot into folders that don't exist must fail with a non-empty message.
    auto bad = window->host()->screenshot(dir / "no" / "such" / "folder" / "x.png");
    EXPECT_FALSE(bad);
    EXPECT_FALSE(bad.error().empty());
}

TEST_F(Render, HalfTransparentViewsMeetingAtAFractionalEdgeShowNoSeam)
{
    auto window = Window::create({ 0, 0, 375, 667 });
    auto root = ViewController::create();
    window->setRootViewController(root);
    root->view()->setBackgroundColor(Color::whiteColor());
    // Four panels around a square, as a scanning screen dims all but its viewfinder, with edges at
    // quarter points; and a hairline thinner than a pixel.
    const Rect panels[] = { { 0, 100, 200, 102.25 }, { 0, 202.25, 56.25, 100 }, { 156.25, 202.25, 43.75, 100 }, { 0, 302.25, 200, 100 } };
    for (const auto& frame : panels) {
        auto panel = View::create(frame);
        panel->setBackgroundColor(Color::blackColor());
        panel->setAlpha(0.5);
        root->view()->addSubview(panel);
    }
    // The hairline is 0.4 high from 150.3, so it covers no full pixel row; the check looks for any
    // red pixel in rows 148 to 152.
    auto hairline = View::create({ 250, 150.3, 100, 0.4 });
    hairline->setBackgroundColor(Color::redColor());
    root->view()->addSubview(hairline);
    window->makeKeyAndVisible();
    hybridtest::pumpFor(100ms);

    auto shot = dir / "panels.png";
    ASSERT_TRUE(window->host()->screenshot(shot));
    Picture picture(shot);
    ASSERT_TRUE(picture.valid());
    // Every pixel row and column along the shared edges is as dark as the panels themselves.
    for (int y = 198; y <= 206; ++y)
        EXPECT_TRUE(colourAt(picture, 20, y, 128, 128, 128)) << "row " << y;
    for (int y = 298; y <= 306; ++y)
        EXPECT_TRUE(colourAt(picture, 20, y, 128, 128, 128)) << "row " << y;
    for (int x = 50; x <= 54; ++x)
        EXPECT_TRUE(colourAt(picture, x, 250, 128, 128, 128)) << "column " << x;
    EXPECT_TRUE(colourAt(picture, 100, 250, 255, 255, 255)); // the square stays clear
    bool hairlineShown = false;
    for (int y = 148; y <= 152; ++y)
        hairlineShown = hairlineShown || colourAt(picture, 300, y, 255, 0, 0);
    EXPECT_TRUE(hairlineShown) << "a view thinner than a pixel keeps one pixel";
}

TEST_F(Render, ChineseTextIsDrawnAsGlyphsNotBoxes)
{
    auto window = Window::create({ 0, 0, 320, 568 });
    auto root = ViewController::create();
    window->setRootViewController(root);
    root->view()->setBackgroundColor(Color::whiteColor());
    auto labelWith = [&](const char* text, double y) {
        auto label = Label::create({ 0, y, 320, 60 });
        label->setText(text);
        label->setFont(Font::systemFontOfSize(40));
        label->setTextAlignment(TextAlignment::Center);
        root->view()->addSubview(label);
    };
    labelWith("扫一扫", 100);
    labelWith("一", 200);
    window->makeKeyAndVisible();
    // Screenshots are retried until one succeeds, so the labels are laid out and painted before
    // the real shot is taken.
    PUMP_UNTIL(window->host()->screenshot(dir / "probe.png").ok());

    auto shot = dir / "chinese.png";
    ASSERT_TRUE(window->host()->screenshot(shot));
    Picture picture(shot);
    ASSERT_TRUE(picture.valid());
    // "扫" fills most of the line; "一" is one flat stroke. A missing glyph would be drawn as a box as
    // tall as a capital letter, whatever the character.
    EXPECT_GT(picture.inkRowsIn(0, 100, 320, 160), 25);
    int strokeRows = picture.inkRowsIn(0, 200, 320, 260);
    EXPECT_GT(strokeRows, 0);
    // At most 8 ink rows fits one flat stroke; a box glyph would be much taller.
    EXPECT_LE(strokeRows, 8);
}

TEST_F(Render, RealClicksBecomeTouchesExceptOverANativeWidget)
{
    // Real clicks go through the external xdotool program, so the test is skipped when it isn't on
    // the path.
    gchar* xdotool = g_find_program_in_path("xdotool");
    if (!xdotool)
        GTEST_SKIP() << "xdotool is not installed";
    g_free(xdotool);

    auto window = Window::create({ 0, 0, 375, 667 });
    auto root = ViewController::create();
    window->setRootViewController(root);
    auto web = NativeBlueView::create({ 20, 100, 200, 200 });
    auto button = Button::create(ButtonType::Custom, { 50, 150, 50, 50 });
    button->setBackgroundColor(Color::redColor());
    root->view()->addSubview(web);
    root->view()->addSubview(button);
    int pressed = 0;
    button->addAction(ControlEventTouchUpInside, [&](Control&) { ++pressed; });
    int widgetClicks = 0;
    GtkGesture* click = gtk_gesture_click_new();
    // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK;
    // each release increments the int passed as user data.
    g_signal_connect(click, "released", G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) { ++*static_cast<int*>(data); }), &widgetClicks);
    gtk_widget_add_controller(web->widget(), GTK_EVENT_CONTROLLER(click));
    window->makeKeyAndVisible();
    PUMP_UNTIL(gtk_widget_get_mapped(web->widget()));
    hybridtest::pumpFor(200ms);

    GtkWidget* screen = gtk_widget_get_parent(web->widget());
    GtkNative* native = gtk_widget_get_native(screen);
    // xdotool drives X11, so the test is skipped without DISPLAY or under Wayland.
    if (!g_getenv("DISPLAY") || g_getenv("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "not an X11 display";
    double shadowX = 0;
    double shadowY = 0;
    // The surface transform is the offset of the drawn content inside the toplevel's surface, and
    // it is added to reach the window coordinates that xdotool uses.
    gtk_native_get_surface_transform(native, &shadowX, &shadowY);
    auto clickAt = [&](double x, double y) {
        graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
        graphene_point_t out;
        ASSERT_TRUE(gtk_widget_compute_point(screen, GTK_WIDGET(native), &in, &out));
        // The command waits for a visible window titled exactly "Hybrid App", moves the pointer to
        // the point relative to the first match (%1), and clicks button 1.
        std::string command = "xdotool search --sync --onlyvisible --name \"^Hybrid App$\" mousemove --window %1 "
            + std::to_string(static_cast<int>(out.x + shadowX)) + " " + std::to_string(static_cast<int>(out.y + shadowY)) + " click 1";
        // The spawn is asynchronous, so callers pump the loop until the click has arrived.
        ASSERT_TRUE(g_spawn_command_line_async(command.c_str(), nullptr));
    };

    // A native view lying over the widget takes the click as a touch.
    clickAt(75, 175);
    PUMP_UNTIL(pressed == 1);
    // An extra pump, so that a click leaking through to the widget would be counted.
    hybridtest::pumpFor(100ms);
    EXPECT_EQ(widgetClicks, 0);

    // Where the widget shows, the widget gets the click and the tree gets no touch.
    clickAt(30, 110);
    PUMP_UNTIL(widgetClicks == 1);
    // The button count stays at 1, because 30,110 lies outside the button's frame (50 to 100) and
    // over the widget.
    EXPECT_EQ(pressed, 1);
}

TEST_F(Render, AFullScreenPresentationHidesTheWidgetBelowAndAnAlertIsDrawnAndTappable)
{
    auto window = Window::create({ 0, 0, 375, 667 });
    auto root = ViewController::create();
    window->setRootViewController(root);
    auto web = NativeBlueView::create({ 0, 0, 375, 667 });
    root->view()->addSubview(web);
    window->makeKeyAndVisible();
    PUMP_UNTIL(gtk_widget_get_mapped(web->widget()));

    auto modal = ViewController::create();
    modal->view()->setBackgroundColor(Color::greenColor());
    bool shown = false;
    root->presentViewController(modal, true, [&] { shown = true; });
    PUMP_UNTIL(shown);
    // The widget's child-visible flag must turn off while the modal covers it and turn back on
    // after dismissal.
    PUMP_UNTIL(!gtk_widget_get_child_visible(web->widget()));
    hybridtest::pumpFor(50ms);
    auto shot = dir / "modal.png";
    ASSERT_TRUE(window->host()->screenshot(shot));
    EXPECT_TRUE(colourAt(Picture(shot), 100, 300, 0, 255, 0));

    bool gone = false;
    root->dismissViewController(true, [&] { gone = true; });
    PUMP_UNTIL(gone);
    PUMP_UNTIL(gtk_widget_get_child_visible(web->widget()));

    auto alert = AlertController::create("Common.Failure", "This deivce does not support QR scan");
    bool tapped = false;
    alert->addAction(AlertAction::create("Common.OK", AlertActionStyle::Cancel, [&](const AlertAction&) { tapped = true; }));
    ASSERT_TRUE(alert->show());
    // The alert is shown with a transition, so the screenshot waits until no transition is in
    // progress.
    PUMP_UNTIL(!ViewController::isTransitionInProgress());
    hybridtest::pumpFor(50ms);
    ASSERT_TRUE(window->host()->screenshot(shot));
    Picture withAlert(shot);
    // The alert box in the middle is light; the web content around it is dimmed but visible.
    Rgb middle = withAlert.at(187, 333);
    EXPECT_GT(middle.r, 200);
    Rgb around = withAlert.at(20, 600);
    // A blue channel between 80 and 200 means the blue widget still shows beneath a dimming layer.
    EXPECT_LT(around.b, 200);
    EXPECT_GT(around.b, 80);

    auto button = alert->actionButtons().at(0);
    Rect frame = button->frameInWindow();
    // sendTap returns the view hit at the point, which must be the alert's first button; the tap
    // then runs its handler.
    EXPECT_EQ(window->sendTap({ frame.midX(), frame.midY() }), button);
    PUMP_UNTIL(tapped);
}

TEST_F(Render, ApplicationMainLaunchesServesCommandsAndQuits)
{
    // A minimal bundle with an Info.plist.
    std::filesystem::create_directories(dir / "Test.app");
    std::ofstream(dir / "Test.app" / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.example.rendertest</string>
<key>CFBundleName</key><string>Render Test</string>
</dict></plist>)";
    std::ofstream(dir / "launch.json") << R"({"aps": {"alert": "hello"}, "id": 7})";
    // Clears the fixture's device folder, so ApplicationMain sets up the one named by --device.
    DeviceFolder::setCurrent(nullptr);

    struct Delegate : ApplicationDelegate {
        std::vector<std::string> log;
        nlohmann::json options;
        bool didFinishLaunchingWithOptions(Application&, const nlohmann::json& launchOptions) override
        {
            options = launchOptions;
            log.push_back("launch");
            auto window = Window::create({ 0, 0, 375, 667 });
            auto root = ViewController::create();
            window->setRootViewController(root);
            auto label = Label::create({ 20, 100, 300, 40 });
            label->setText("Hello");
            root->view()->setBackgroundColor(Color::whiteColor());
            root->view()->addSubview(label);
            setWindow(window);
            window->makeKeyAndVisible();
            return true;
        }
        void didBecomeActive(Application&) override { log.push_back("active"); }
        void willTerminate(Application&) override { log.push_back("terminate"); }
    };
    auto delegate = std::make_shared<Delegate>();
    // The observer logs the launch notification's userInfo into the delegate's list, so its order
    // against the delegate callbacks can be checked.
    auto token = NotificationCenter::defaultCenter().addObserver(ApplicationDidFinishLaunchingNotification, nullptr, [&](const Notification& n) {
        delegate->log.push_back("notification " + n.userInfo.dump());
    });

    // Drive the running application through its commands, as devicectl would.
    std::vector<nlohmann::json> answers;
    auto send = [&](std::string command, std::vector<std::string> args) {
        ControlCommands::dispatch(command, args, ControlResponder(dir.path(), [&](const nlohmann::json& answer) { answers.push_back(answer); }));
    };
    std::function<void()> step;
    int stage = 0;
    // step queues itself again on every turn until a key window has a host and the parsed --device
    // matches, then sends its four commands once. quit goes last so the other three are answered
    // first.
    step = [&] {
        auto window = Application::sharedApplication().keyWindow();
        bool mapped = window && window->host() && ApplicationMain::arguments().device == dir / "device";
        if (stage == 0 && mapped) {
            send("screenshot", { "app.png" });
            send("state", { "background" });
            send("tap", { "30", "110" });
            send("quit", {});
            stage = 1;
            return;
        }
        MainQueue::defer(step);
    };
    // Queued before run starts, so it only executes once ApplicationMain's loop is turning.
    MainQueue::defer(step);

    std::string bundle = (dir / "Test.app").string();
    std::string device = (dir / "device").string();
    std::string launch = (dir / "launch.json").string();
    std::string log = (dir / "app.log").string();
    std::vector<std::string> args { "app", "--bundle", bundle, "--device", device, "--launch-notification", launch, "--log", log };
    std::vector<char*> argv;
    // argv points into the strings of args, which must outlive the run call.
    for (auto& arg : args)
        argv.push_back(arg.data());
    // run blocks in the main loop until the quit command ends it; the factory supplies the
    // delegate.
    int status = ApplicationMain::run(static_cast<int>(argv.size()), argv.data(), [&] { return delegate; });
    NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(status, 0);
    ASSERT_GE(delegate->log.size(), 4u);
    EXPECT_EQ(delegate->log[0], "launch");
    // The --launch-notification file arrives under the remote-notification key of the launch
    // options.
    EXPECT_EQ(delegate->log[1], R"(notification {"UIApplicationLaunchOptionsRemoteNotificationKey":{"aps":{"alert":"hello"},"id":7}})");
    EXPECT_EQ(delegate->log[2], "active");
    EXPECT_EQ(delegate->log.back(), "terminate");
    EXPECT_EQ(delegate->options["UIApplicationLaunchOptionsRemoteNotificationKey"]["id"], 7);
    // One answer for each command sent, in order: screenshot, state, tap and quit.
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0]["ok"], true) << answers[0].dump();
    EXPECT_TRUE(Picture(dir / "app.png").valid());
    EXPECT_EQ(answers[1]["result"]["state"], "background");
    EXPECT_EQ(answers[2]["result"]["view"], "View");
    EXPECT_EQ(answers[3]["ok"], true);
    // The container of the bundle became the home folder.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "device" / "containers" / "com.example.rendertest" / "Documents"));
}

TEST(RenderStartup, StartUpErrorsAreOneLineAndStatusOne)
{
    hybridtest::TempDir dir;
    std::string missing = (dir / "nothing-here").string();
    std::string device = (dir / "device").string();
    std::vector<std::string> args { "app", "--bundle", missing, "--device", device };
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    bool made = false;
    // A bundle path that doesn't exist makes run return 1 before the delegate factory is ever
    // called.
    EXPECT_EQ(ApplicationMain::run(static_cast<int>(argv.size()), argv.data(), [&] {
        made = true;
        return std::make_shared<ApplicationDelegate>();
    }), 1);
    EXPECT_FALSE(made);
    std::vector<std::string> bad { "app", "--what" };
    std::vector<char*> badArgv { bad[0].data(), bad[1].data() };
    // An unknown option also returns 1; an empty factory is passed because no delegate should be
    // made.
    EXPECT_EQ(ApplicationMain::run(2, badArgv.data(), {}), 1);
    // Resets the device folder so that nothing from these runs stays current for later tests.
    DeviceFolder::setCurrent(nullptr);
}
