#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureService.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/SceneCamera.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Image.h"
#include "tests/support/FileText.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

using namespace platform;
using nlohmann::json;

namespace {

// A picture of one colour, written as PNG.
std::filesystem::path writePicture(const std::filesystem::path& path, int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = green;
        rgba[i + 2] = blue;
        rgba[i + 3] = 255;
    }
    EXPECT_TRUE(Image::imageWithRGBA(width, height, rgba)->writePNG(path));
    return path;
}

// Blue, green and red of the pixel at (x, y).
std::array<int, 3> pixel(const VideoFrame& frame, int x, int y)
{
    const uint8_t* p = frame.data() + static_cast<size_t>(y) * frame.stride() + static_cast<size_t>(x) * 4;
    return { p[0], p[1], p[2] };
}

class CaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto device = DeviceFolder::open(dir / "device");
        ASSERT_TRUE(device.ok()) << device.error();
        DeviceFolder::setCurrent(*device);
        SceneCamera::showNothing();
        CaptureSession::setStartTimeout(std::chrono::seconds(5));
    }
    void TearDown() override
    {
        SceneCamera::showNothing();
        DeviceFolder::setCurrent(nullptr);
    }

    void setCameras(json devices, const char* permission = "granted")
    {
        auto updated = DeviceFolder::current()->settings().update({ { "camera", { { "devices", std::move(devices) }, { "permission", permission } } } });
        ASSERT_TRUE(updated.ok()) << updated.error();
    }

    // A session on the first camera of the settings, started.
    std::shared_ptr<CaptureSession> startedSession()
    {
        auto devices = CaptureDevice::devicesWithMediaType(MediaTypeVideo);
        EXPECT_FALSE(devices.empty());
        if (devices.empty())
            return nullptr;
        auto input = CaptureDeviceInput::deviceInputWithDevice(devices.front());
        EXPECT_TRUE(input.ok()) << input.error();
        if (!input)
            return nullptr;
        auto session = CaptureSession::create();
        session->addInput(*input);
        session->startRunning();
        return session;
    }

    hybridtest::TempDir dir;
};

}

TEST_F(CaptureSessionTest, SceneCameraShowsGreyThenTheHeldUpPictureInTheMiddle)
{
    setCameras(nullptr);
    auto session = startedSession();
    ASSERT_TRUE(session && session->isRunning());
    auto frame = session->newestFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), SceneCamera::FrameWidth);
    EXPECT_EQ(frame->height(), SceneCamera::FrameHeight);
    EXPECT_EQ(pixel(*frame, 360, 640), (std::array<int, 3> { 128, 128, 128 }));

    // Held up: red in the middle on a white card, grey at the edges.
    ASSERT_TRUE(SceneCamera::show(writePicture(dir / "red.png", 40, 40, 255, 0, 0), false).ok());
    PUMP_UNTIL(pixel(*session->newestFrame(), 360, 640) == (std::array<int, 3> { 0, 0, 255 }));
    frame = session->newestFrame();
    EXPECT_EQ(pixel(*frame, 360 - 185, 640), (std::array<int, 3> { 255, 255, 255 })) << "the card's border";
    EXPECT_EQ(pixel(*frame, 5, 5), (std::array<int, 3> { 128, 128, 128 }));
    EXPECT_EQ(SceneCamera::shows()["full"], false);

    // --full: the picture is the whole view.
    ASSERT_TRUE(SceneCamera::show(dir / "red.png", true).ok());
    PUMP_UNTIL(pixel(*session->newestFrame(), 5, 5) == (std::array<int, 3> { 0, 0, 255 }));

    SceneCamera::showNothing();
    PUMP_UNTIL(pixel(*session->newestFrame(), 360, 640) == (std::array<int, 3> { 128, 128, 128 }));
    session->stopRunning();
    EXPECT_FALSE(session->isRunning());
}

TEST_F(CaptureSessionTest, StoppedSessionDeliversNoMoreFrames)
{
    setCameras(nullptr);
    auto session = startedSession();
    ASSERT_TRUE(session && session->isRunning());
    uint64_t before = session->framesDelivered();
    PUMP_UNTIL(session->framesDelivered() >= before + 3);
    session->stopRunning();
    uint64_t stopped = session->framesDelivered();
    hybridtest::pumpFor(std::chrono::milliseconds(150));
    EXPECT_EQ(session->framesDelivered(), stopped);

    // It starts again from the same settings.
    session->startRunning();
    ASSERT_TRUE(session->isRunning());
    PUMP_UNTIL(session->framesDelivered() > stopped);
}

// Frames are dropped, never queued: a main thread that falls behind is asked to redraw once, and
// then sees the newest frame.
TEST_F(CaptureSessionTest, MainThreadThatFallsBehindGetsOneRedrawForManyFrames)
{
    setCameras(nullptr);
    auto session = startedSession();
    ASSERT_TRUE(session && session->isRunning());
    int redraws = 0;
    session->addFrameObserver([&] { redraws++; });
    hybridtest::pumpFor(std::chrono::milliseconds(50));
    redraws = 0;
    uint64_t before = session->framesDelivered();
    // The main thread is busy: frames keep arriving on the streaming thread.
    while (session->framesDelivered() < before + 5)
        std::this_thread::yield();
    while (MainQueue::iterate(false)) { }
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(session->newestFrame()->number(), session->framesDelivered());
    session->stopRunning();
}

TEST_F(CaptureSessionTest, FileCameraStillKeepsThePicturesSize)
{
    writePicture(dir / "device" / "still.png", 64, 48, 0, 255, 0);
    setCameras({ { { "kind", "file" }, { "path", "still.png" } } });
    auto session = startedSession();
    ASSERT_TRUE(session && session->isRunning());
    auto frame = session->newestFrame();
    EXPECT_EQ(frame->width(), 64);
    EXPECT_EQ(frame->height(), 48);
    EXPECT_EQ(pixel(*frame, 10, 10), (std::array<int, 3> { 0, 255, 0 }));
    uint64_t first = session->framesDelivered();
    PUMP_UNTIL(session->framesDelivered() >= first + 3);
}

TEST_F(CaptureSessionTest, FileCameraSequenceLoopsThroughItsPictures)
{
    std::filesystem::create_directories(dir / "device" / "seq");
    writePicture(dir / "device" / "seq" / "f01.png", 32, 32, 255, 0, 0);
    writePicture(dir / "device" / "seq" / "f02.png", 32, 32, 0, 0, 255);
    setCameras({ { { "kind", "file" }, { "path", "seq/f%02d.png" }, { "fps", 60 } } });
    auto session = startedSession();
    ASSERT_TRUE(session && session->isRunning());
    bool sawRed = false;
    bool sawBlue = false;
    int changes = 0;
    std::array<int, 3> last {};
    PUMP_UNTIL(([&] {
        auto colour = pixel(*session->newestFrame(), 16, 16);
        sawRed = sawRed || colour == std::array<int, 3> { 0, 0, 255 };
        sawBlue = sawBlue || colour == std::array<int, 3> { 255, 0, 0 };
        changes += colour != last;
        last = colour;
        return sawRed && sawBlue && changes > 3;
    }()));
}

TEST_F(CaptureSessionTest, InputFailsWithAClearReason)
{
    struct {
        json devices;
        const char* permission;
        const char* reason;
    } cases[] = {
        { nullptr, "denied", "not authorized to use the camera" },
        { json { { { "kind", "file" }, { "path", "missing.png" } } }, "granted", "there is no picture at" },
        { json { { { "kind", "v4l2" }, { "device", "/dev/no-such-video" } } }, "granted", "there is no video device at /dev/no-such-video" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.reason);
        setCameras(c.devices, c.permission);
        auto devices = CaptureDevice::devicesWithMediaType(MediaTypeVideo);
        ASSERT_EQ(devices.size(), 1u);
        auto input = CaptureDeviceInput::deviceInputWithDevice(devices.front());
        ASSERT_FALSE(input.ok());
        EXPECT_NE(input.error().find(c.reason), std::string::npos) << input.error();
        EXPECT_EQ(input.error().rfind("Cannot use " + devices.front()->localizedName(), 0), 0u) << input.error();
    }
}

// A source that does not start ends the wait at once and leaves the session stopped, with a log line
// naming the camera.
TEST_F(CaptureSessionTest, SourceThatDoesNotStartIsReportedAndLeavesTheSessionStopped)
{
    auto log = dir / "log.txt";
    ASSERT_TRUE(Log::setFile(log));
    setCameras({ { { "kind", "v4l2" }, { "device", "/dev/null" }, { "name", "Broken Webcam" } } });
    auto session = startedSession();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->isRunning());
    std::string text = hybridtest::readFile(log);
    EXPECT_NE(text.find("Camera \"Broken Webcam\" did not start: "), std::string::npos) << text;
}

TEST_F(CaptureSessionTest, CameraCommandReportsAndChangesTheCamera)
{
    setCameras(nullptr);
    auto run = [](std::vector<std::string> args) {
        json answer;
        CaptureService::runCommand(args, ControlResponder("/", [&](const json& reply) { answer = reply; }));
        hybridtest::pumpUntil([&] { return !answer.is_null(); });
        return answer;
    };
    json status = run({});
    ASSERT_EQ(status["ok"], true) << status.dump();
    EXPECT_EQ(status["result"]["devices"].size(), 1u);
    EXPECT_EQ(status["result"]["devices"][0]["kind"], "scene");
    EXPECT_EQ(status["result"]["permission"], "granted");
    EXPECT_EQ(status["result"]["running"], false);
    EXPECT_EQ(status["result"]["shows"]["picture"], nullptr);

    auto session = startedSession();
    ASSERT_TRUE(session && session->isRunning());
    PUMP_UNTIL(CaptureService::framesDelivered() > 0);
    status = run({});
    EXPECT_EQ(status["result"]["running"], true);
    EXPECT_GT(status["result"]["framesDelivered"].get<uint64_t>(), 0u);

    auto picture = writePicture(dir / "p.png", 8, 8, 1, 2, 3);
    json shown = run({ "show", picture.string(), "--full" });
    ASSERT_EQ(shown["ok"], true) << shown.dump();
    EXPECT_EQ(shown["result"]["picture"], picture.string());
    EXPECT_EQ(shown["result"]["full"], true);
    EXPECT_EQ(run({ "show", (dir / "nothing.png").string() })["ok"], false);
    EXPECT_EQ(run({ "show", "none" })["result"]["picture"], nullptr);

    EXPECT_EQ(run({ "permission", "denied" })["ok"], true);
    EXPECT_EQ(run({})["result"]["permission"], "denied");
    EXPECT_EQ(DeviceFolder::current()->settings().raw()["camera"]["permission"], "denied");
    EXPECT_EQ(run({ "permission", "maybe" })["ok"], false);
    EXPECT_EQ(run({ "zoom" })["ok"], false);
}
