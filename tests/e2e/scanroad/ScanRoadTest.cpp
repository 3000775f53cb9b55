#include "platform/uikit/Image.h"
#include "tests/e2e/app/AppProcess.h"
#include "tests/e2e/render/Picture.h"
#include "tests/support/FileText.h"
#include "tests/support/QrCodePicture.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;
using hybridtest::colourAt;
using hybridtest::Picture;

namespace {

// One app on a phone of its own, with the scan calls of the page recorded in `window.__scans`.
class ScanApp {
public:
    explicit ScanApp(const json& settings)
    {
        fs::create_directories(dir / "device");
        std::ofstream(dir / "device" / "settings.json") << settings.dump();
        app = std::make_unique<apptest::AppProcess>(fs::path(HYBRID_BINARY_DIR) / "bundle", dir / "device", dir / "app.log");
    }

    bool start()
    {
        return app->start() && app->waitForPage("/Documents/www/index.html")
            && app->eval("window.__scans = []; true") == std::optional<std::string>("true");
    }

    // Starts a scan; its answers land in window.__scans[index].
    void scan()
    {
        auto started = app->eval("var i = window.__scans.length; window.__scans.push([]);"
                                 "kestrin.exec('BarcodeScanner', 'scan', [], function (r) { window.__scans[i].push(r); }); i");
        ASSERT_TRUE(started);
    }

    // The answers of every scan so far.
    json scans() const
    {
        auto text = app->eval("window.__scans");
        return text ? json::parse(*text) : json();
    }

    // Asks `condition` of the state again and again (each question is a round trip to the app) until it
    // holds or ten seconds pass.
    template<typename F>
    bool waitFor(F condition)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
        }
        return false;
    }

    json devicectl(const std::vector<std::string>& args)
    {
        auto out = app->devicectl(args);
        if (out.exitCode != 0)
            return json { { "error", out.err } };
        return json::parse(out.out, nullptr, false);
    }

    // The root view of the scanning screen in the views dump, or null.
    json scanScreenView()
    {
        json views = devicectl({ "views" });
        if (!views.contains("window"))
            return nullptr;
        for (auto& view : views["window"]["subviews"]) {
            if (view.value("viewController", "") == "ScanViewController")
                return view;
        }
        return nullptr;
    }

    bool scanScreenShown()
    {
        json views = devicectl({ "views" });
        if (!views.contains("screens") || views["screens"].size() < 2)
            return false;
        auto& top = views["screens"].back();
        return top["class"] == "ScanViewController" && !top["beingPresented"].get<bool>();
    }

    bool scanScreenGone()
    {
        json views = devicectl({ "views" });
        return views.contains("screens") && views["screens"].size() == 1;
    }

    std::string log() const { return hybridtest::readFile(dir / "app.log"); }

    // The answer line under the sample page's scan button.
    std::string scanButtonLine()
    {
        auto text = app->eval("document.querySelector('[data-service=BarcodeScanner] button[data-action=scan]')"
                              ".closest('.action').querySelector('.result').textContent");
        return text ? json::parse(*text).get<std::string>() : std::string();
    }

    hybridtest::TempDir dir;
    std::unique_ptr<apptest::AppProcess> app;
};

json frameOf(const json& view) { return view["frame"]; }

// The first button in the views of the screen `owner` (a class name), depth first.
json findButton(const json& view, const std::string& owner, bool inside = false)
{
    inside = inside || view.value("viewController", "") == owner;
    if (inside && view.value("class", "") == "Button")
        return view;
    for (auto& subview : view.value("subviews", json::array())) {
        if (json found = findButton(subview, owner, inside); found.is_object())
            return found;
    }
    return nullptr;
}

json rect(double x, double y, double width, double height)
{
    auto number = [](double value) { return value == static_cast<long>(value) ? json(static_cast<long>(value)) : json(value); };
    return { { "x", number(x) }, { "y", number(y) }, { "width", number(width) }, { "height", number(height) } };
}

fs::path writeCode(const fs::path& path, const std::string& bytes, int scale = 8)
{
    EXPECT_TRUE(hybridtest::writeQrCode(path, bytes, scale)) << path;
    return path;
}

}

// On the 320 x 568 phone: the screen's frames through `devicectl views`, a screenshot with the Chinese
// title and the picture held up to the camera, the back button answering "cancel" and stopping the
// camera, a refused camera, and a scan while the screen is already shown.
TEST(ScanRoad, ScreenFramesPictureBackButtonRefusalAndBusyScreenOnTheSmallPhone)
{
    ScanApp phone(json { { "screenWidth", 320 }, { "screenHeight", 568 } });
    ASSERT_TRUE(phone.start()) << phone.log();
    std::vector<uint8_t> red(40 * 40 * 4);
    for (size_t i = 0; i < red.size(); i += 4) {
        red[i] = 230;
        red[i + 3] = 255;
    }
    ASSERT_TRUE(platform::Image::imageWithRGBA(40, 40, red)->writePNG(phone.dir / "red.png"));
    ASSERT_EQ(phone.devicectl({ "camera", "show", (phone.dir / "red.png").string() })["full"], false);

    // The sample page's own scan button.
    ASSERT_TRUE(phone.app->eval("window.__scans.push([]); document.querySelector('[data-service=BarcodeScanner] button[data-action=scan]').click(); true"));
    ASSERT_TRUE(phone.waitFor([&] { return phone.scanScreenShown(); })) << phone.log();
    json screen = phone.scanScreenView();
    ASSERT_TRUE(screen.is_object());
    EXPECT_EQ(frameOf(screen), rect(0, 0, 320, 568));
    json views = phone.devicectl({ "views" });
    EXPECT_EQ(views["screens"].back()["title"], "扫一扫");
    EXPECT_EQ(views["statusBar"]["style"], "lightContent");
    auto& container = screen["subviews"][0];
    auto& parts = container["subviews"];
    ASSERT_EQ(parts.size(), 9u);
    const json expected[] = {
        rect(0, 0, 320, 568),    // camera preview
        rect(0, 0, 320, 60),     // top bar
        rect(48, 172, 224, 224), // scan square picture
        rect(48, 172, 224, 2),   // scan line
        rect(0, 60, 320, 112),   // dimming: top, left, right, bottom
        rect(0, 172, 48, 224),
        rect(272, 172, 48, 224),
        rect(0, 396, 320, 172),
        rect(10, 406, 300, 21), // hint
    };
    for (size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(frameOf(parts[i]), expected[i]) << i;
    EXPECT_EQ(parts[0]["hidden"], false);
    EXPECT_EQ(parts[0]["sublayers"][0]["class"], "CaptureVideoPreviewLayer");
    EXPECT_EQ(parts[1]["subviews"][1]["text"], "扫描二维码");
    EXPECT_EQ(frameOf(parts[1]["subviews"][1]), rect(110, 28, 100, 20));
    EXPECT_EQ(parts[2]["image"], "scannerImage.png");
    EXPECT_EQ(parts[3]["image"], "line_saoyisao_03.png");
    EXPECT_EQ(parts[3]["animations"][0]["keyPath"], "position");
    EXPECT_EQ(parts[8]["text"], "请将二维码放置于取景框内");
    json camera = phone.devicectl({ "camera" });
    EXPECT_EQ(camera["running"], true);

    auto shot = phone.dir / "scan.png";
    ASSERT_EQ(phone.devicectl({ "screenshot", shot.string() })["path"], shot.string());
    Picture picture(shot);
    ASSERT_TRUE(picture.valid());
    EXPECT_TRUE(colourAt(picture, 160, 284, 230, 0, 0)) << "the held-up picture in the square";
    EXPECT_TRUE(colourAt(picture, 5, 500, 64, 64, 64)) << "the dimmed camera picture";
    int bright = 0;
    for (int y = 28; y < 48; ++y)
        for (int x = 110; x < 210; ++x)
            bright += picture.at(x, y).r > 160;
    EXPECT_GT(bright, 60) << "the glyphs of the bar title";

    // Settled: a scan while another screen is shown answers "cancel" at once and starts nothing.
    phone.scan();
    ASSERT_TRUE(phone.waitFor([&] { return phone.scans()[1].size() == 1; }));
    EXPECT_EQ(phone.scans()[1][0]["status"], 9);
    EXPECT_EQ(phone.scans()[1][0]["message"], "cancel");

    // The back arrow: "cancel" once the screen has gone, and the camera stopped.
    ASSERT_EQ(phone.devicectl({ "tap", "15", "38" })["view"], "Button");
    // The page's card shows the button's answer.
    ASSERT_TRUE(phone.waitFor([&] { return phone.scanButtonLine().find("status 9") != std::string::npos; }));
    EXPECT_NE(phone.scanButtonLine().find("cancel"), std::string::npos) << phone.scanButtonLine();
    EXPECT_TRUE(phone.scanScreenGone());
    EXPECT_EQ(phone.devicectl({ "camera" })["running"], false);

    // The user refuses the camera: the screen logs the error and shows no picture; back cancels.
    ASSERT_EQ(phone.devicectl({ "camera", "permission", "denied" })["permission"], "denied");
    phone.scan();
    ASSERT_TRUE(phone.waitFor([&] { return phone.scanScreenShown(); }));
    EXPECT_EQ(phone.devicectl({ "camera" })["running"], false);
    EXPECT_NE(phone.log().find("error:Cannot use Back Camera: this app is not authorized to use the camera."), std::string::npos);
    ASSERT_EQ(phone.devicectl({ "tap", "15", "38" })["view"], "Button");
    ASSERT_TRUE(phone.waitFor([&] { return phone.scans()[2].size() == 1; }));
    EXPECT_EQ(phone.scans()[2][0]["message"], "cancel");
    phone.app->quit();
}

// On the 375 x 667 phone: the frames of the screen, then the road of a code from `encode:` held up to
// the camera to `scan:`'s answer, exactly once; two codes give one answer; a code filling the whole
// view reaches outside the square and gives none; a binary code gives none, and a text code shown
// after it answers.
TEST(ScanRoad, EncodedTextComesBackOnceFromTheCameraOnTheLargerPhone)
{
    ScanApp phone(json { { "screenWidth", 375 }, { "screenHeight", 667 } });
    ASSERT_TRUE(phone.start()) << phone.log();

    // encode → the picture → held up to the camera → scan.
    const std::string text = "扫一扫 ✓ https://example.com/?q=1&r=2";
    auto encoded = phone.app->eval("kestrin.call('BarcodeScanner', 'encode', [{ data: " + json(text).dump() + " }])");
    ASSERT_TRUE(encoded);
    std::string file = json::parse(*encoded)["message"]["file"];
    ASSERT_EQ(phone.devicectl({ "camera", "show", file })["picture"], file);
    phone.scan();
    ASSERT_TRUE(phone.waitFor([&] { return phone.scans()[0].size() == 1; })) << phone.log();
    EXPECT_EQ(phone.scans()[0][0]["status"], 1);
    EXPECT_EQ(phone.scans()[0][0]["message"], json({ { "text", text }, { "format", "QR_CODE" }, { "cancelled", 0 } }));
    EXPECT_TRUE(phone.scans()[0][0]["message"]["cancelled"].is_number());
    EXPECT_TRUE(phone.waitFor([&] { return phone.scanScreenGone(); }));
    EXPECT_EQ(phone.devicectl({ "camera" })["running"], false);
    std::string log = phone.log();
    EXPECT_NE(log.find("has something\nScan result = " + text + "\n"), std::string::npos) << log;

    // Two codes held up together: one answer, the first code in reading order.
    writeCode(phone.dir / "one.png", "first code", 4);
    writeCode(phone.dir / "two.png", "second code", 4);
    auto one = platform::Image::imageWithContentsOfFile(phone.dir / "one.png");
    auto two = platform::Image::imageWithContentsOfFile(phone.dir / "two.png");
    ASSERT_TRUE(one && two);
    {
        auto a = one->rgbaPixels();
        auto b = two->rgbaPixels();
        int side = one->pixelWidth();
        ASSERT_EQ(two->pixelWidth(), side);
        std::vector<uint8_t> pair(static_cast<size_t>(side) * 2 * side * 4);
        for (int y = 0; y < side; ++y) {
            std::copy_n(a.begin() + static_cast<long>(y) * side * 4, side * 4, pair.begin() + static_cast<long>(y) * 2 * side * 4);
            std::copy_n(b.begin() + static_cast<long>(y) * side * 4, side * 4, pair.begin() + (static_cast<long>(y) * 2 + 1) * side * 4);
        }
        ASSERT_TRUE(platform::Image::imageWithRGBA(side * 2, side, pair)->writePNG(phone.dir / "pair.png"));
    }
    ASSERT_EQ(phone.devicectl({ "camera", "show", (phone.dir / "pair.png").string() })["full"], false);
    phone.scan();
    ASSERT_TRUE(phone.waitFor([&] { return phone.scans()[1].size() == 1; })) << phone.log();
    EXPECT_EQ(phone.scans()[1][0]["message"]["text"], "first code");
    EXPECT_TRUE(phone.waitFor([&] { return phone.scanScreenGone(); }));

    // The code filling the whole view lies far outside the square: nothing; back gives "cancel".
    ASSERT_EQ(phone.devicectl({ "camera", "show", file, "--full" })["full"], true);
    phone.scan();
    ASSERT_TRUE(phone.waitFor([&] { return phone.scanScreenShown(); }));
    json frames = phone.devicectl({ "camera" });
    ASSERT_TRUE(phone.waitFor([&] { return phone.devicectl({ "camera" })["framesDelivered"].get<uint64_t>() > frames["framesDelivered"].get<uint64_t>() + 15; }));
    EXPECT_TRUE(phone.scans()[2].empty());
    // The screen's frames through devicectl views.
    json screen = phone.scanScreenView();
    auto& parts = screen["subviews"][0]["subviews"];
    ASSERT_EQ(parts.size(), 9u);
    const json expected[] = {
        rect(0, 0, 375, 667), rect(0, 0, 375, 60), rect(56.25, 202.25, 262.5, 262.5), rect(56.25, 202.25, 262.5, 2),
        rect(0, 60, 375, 142.25), rect(0, 202.25, 56.25, 262.5), rect(318.75, 202.25, 56.25, 262.5), rect(0, 464.75, 375, 202.25),
        rect(10, 474.75, 355, 21),
    };
    for (size_t i = 0; i < parts.size(); ++i)
        EXPECT_EQ(frameOf(parts[i]), expected[i]) << i;
    EXPECT_EQ(frameOf(parts[1]["subviews"][1]), rect(137.5, 28, 100, 20));
    auto& line = parts[3]["animations"][0];
    EXPECT_EQ(line["from"], json({ { "x", 187.5 }, { "y", 202.25 } }));
    EXPECT_EQ(line["to"], json({ { "x", 187.5 }, { "y", 464.75 } }));
    EXPECT_EQ(line["duration"], 3);
    ASSERT_EQ(phone.devicectl({ "tap", "15", "38" })["view"], "Button");
    ASSERT_TRUE(phone.waitFor([&] { return phone.scans()[2].size() == 1; }));
    EXPECT_EQ(phone.scans()[2][0]["message"], "cancel");

    // A binary code: seen, but no text, so scanning goes on; then a text code answers.
    writeCode(phone.dir / "binary.png", std::string("\x00\xff\xfe\x01\x80\x90\x10\x7f", 8));
    writeCode(phone.dir / "after.png", "after the binary one");
    ASSERT_EQ(phone.devicectl({ "camera", "show", (phone.dir / "binary.png").string() })["full"], false);
    phone.scan();
    ASSERT_TRUE(phone.waitFor([&] { return phone.scanScreenShown(); }));
    ASSERT_TRUE(phone.waitFor([&] { return phone.log().rfind("has something") > log.size(); }));
    EXPECT_TRUE(phone.scans()[3].empty());
    EXPECT_EQ(phone.devicectl({ "camera" })["running"], true);
    ASSERT_EQ(phone.devicectl({ "camera", "show", (phone.dir / "after.png").string() })["full"], false);
    ASSERT_TRUE(phone.waitFor([&] { return phone.scans()[3].size() == 1; }));
    EXPECT_EQ(phone.scans()[3][0]["message"]["text"], "after the binary one");
    EXPECT_TRUE(phone.waitFor([&] { return phone.scanScreenGone(); }));
    EXPECT_EQ(phone.scans()[3].size(), 1u);
    phone.app->quit();
}

// Without a camera the screen shows the alert and the back button still cancels; with the capture
// class hidden the call is refused at once and no screen is shown.
TEST(ScanRoad, NoCameraAlertAndMissingCaptureClass)
{
    {
        ScanApp phone(json { { "camera", { { "devices", json::array() } } } });
        ASSERT_TRUE(phone.start()) << phone.log();
        phone.scan();
        ASSERT_TRUE(phone.waitFor([&] {
            json views = phone.devicectl({ "views" });
            return views.contains("screens") && views["screens"].size() == 3 && views["screens"][2]["class"] == "AlertController"
                && !views["screens"][2]["beingPresented"].get<bool>();
        }));
        json views = phone.devicectl({ "views" });
        std::string dump = views.dump();
        EXPECT_NE(dump.find("\"Failure\""), std::string::npos);
        EXPECT_NE(dump.find("\"This deivce does not support QR scan\""), std::string::npos);
        EXPECT_NE(dump.find("\"OK\""), std::string::npos);
        EXPECT_TRUE(phone.scans()[0].empty());
        // OK, at the alert's button, then back.
        json button = findButton(views["window"], "AlertController");
        ASSERT_TRUE(button.is_object()) << dump;
        auto& frame = button["frameInWindow"];
        double x = frame["x"].get<double>() + frame["width"].get<double>() / 2;
        double y = frame["y"].get<double>() + frame["height"].get<double>() / 2;
        ASSERT_EQ(phone.devicectl({ "tap", std::to_string(x), std::to_string(y) })["view"], "Button");
        ASSERT_TRUE(phone.waitFor([&] { return phone.scanScreenShown(); }));
        ASSERT_EQ(phone.devicectl({ "tap", "15", "38" })["view"], "Button");
        ASSERT_TRUE(phone.waitFor([&] { return phone.scans()[0].size() == 1; }));
        EXPECT_EQ(phone.scans()[0][0]["message"], "cancel");
        phone.app->quit();
    }
    {
        ScanApp phone(json { { "missingClasses", json::array({ "AVCaptureSession" }) } });
        ASSERT_TRUE(phone.start()) << phone.log();
        EXPECT_EQ(phone.app->eval("kestrin.call('BarcodeScanner', 'scan', ['ignored', { any: 1 }])"),
            std::optional<std::string>(R"({"message":"AVFoundation Framework not available","status":1})"));
        EXPECT_TRUE(phone.scanScreenGone());
        EXPECT_EQ(phone.devicectl({ "camera" })["running"], false);
        phone.app->quit();
    }
}
