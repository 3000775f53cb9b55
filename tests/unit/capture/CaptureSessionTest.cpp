/*
 * Exercises capture sessions end to end against a fresh device folder for each test. SetUp opens
 * that folder as the current device, clears any held-up picture and bounds how long a start may
 * wait. Each test writes camera settings with setCameras, then builds a session on the first video
 * device with startedSession. Results are then observed by pumping the main loop until frames,
 * replies or log lines match. The same settings also drive CaptureService commands and
 * SceneCamera's held-up pictures, so the tests reset the scene in both SetUp and TearDown.
 */
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureService.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/SceneCamera.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Image.h"
#include "tests/support/FileText.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>
#include <zlib.h>

using namespace platform;
using nlohmann::json;

namespace {

// A picture of one colour, written as PNG.
std::filesystem::path writePicture(const std::filesystem::path& path, int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    // The size is cast to size_t before multiplying so a large width × height × 4 is not computed
    // in int.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = red;
        rgba[i + 1] = green;
        rgba[i + 2] = blue;
        rgba[i + 3] = 255;
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(Image::imageWithRGBA(width, height, rgba)->writePNG(path));
    return path;
}

// A PNG whose header claims `width` x `height` RGB pixels while it holds only the first row: a few
// hundred bytes that a decoder reading before it judges would take gigabytes for.
std::filesystem::path writeClaimingPicture(const std::filesystem::path& path, uint32_t width, uint32_t height)
{
    // The 8-byte PNG signature, followed by chunks of length, type, data and a CRC-32 over type
    // and data.
    std::string file = "\x89PNG\r\n\x1a\n";
    auto bigEndian = [](std::string& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((value >> shift) & 0xff);
    };
    auto chunk = [&](const char* type, const std::string& data) {
        bigEndian(file, static_cast<uint32_t>(data.size()));
        std::string body = std::string(type, 4) + data;
        file += body;
        // The CRC covers the type and the data but not the length, so it is computed over body and
        // not over everything appended so far.
        bigEndian(file, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string header;
    bigEndian(header, width);
    bigEndian(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    chunk("IHDR", header);
    // One scanline is a filter byte plus 3 zero bytes per pixel; for width 32767 that is 98302
    // bytes, which zlib packs into a small IDAT.
    std::string row(1 + 3 * static_cast<size_t>(width), '\0');
    std::string packed(compressBound(static_cast<uLong>(row.size())), '\0');
    uLongf packedSize = static_cast<uLongf>(packed.size());
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(row.data()), static_cast<uLong>(row.size())), Z_OK);
    // Only this single row is stored, so a decoder that trusts IHDR's height without checking it
    // would allocate for every claimed row.
    chunk("IDAT", packed.substr(0, packedSize));
    chunk("IEND", "");
    EXPECT_TRUE(FileManager::writeAtomically(path, file).ok());
    return path;
}

// Blue, green and red of the pixel at (x, y).
std::array<int, 3> pixel(const VideoFrame& frame, int x, int y)
{
    // Frames have 4 bytes per pixel, with rows stride() bytes apart; bytes 0..2 come back in that
    // order, so a red picture reads as {0, 0, 255}.
    const uint8_t* p = frame.data() + static_cast<size_t>(y) * frame.stride() + static_cast<size_t>(x) * 4;
    return { p[0], p[1], p[2] };
}

class CaptureSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Relative file-camera paths resolve against this folder;
        // FileCameraStillKeepsThePicturesSize writes "still.png" under dir / "device" and names it
        // just "still.png".
        auto device = DeviceFolder::open(dir / "device");
        ASSERT_TRUE(device.ok()) << device.error();
        DeviceFolder::setCurrent(*device);
        // SceneCamera is static, so a picture held up in an earlier test would otherwise still
        // show.
        SceneCamera::showNothing();
        // This bounds how long startRunning waits for a source's first frame.
        CaptureSession::setStartTimeout(std::chrono::seconds(5));
    }
    void TearDown() override
    {
        SceneCamera::showNothing();
        DeviceFolder::setCurrent(nullptr);
    }

    void setCameras(json devices, const char* permission = "granted")
    {
        // Both the device list and the permission are replaced together; a null device list still
        // yields one scene camera, as the status in CameraCommandReportsAndChangesTheCamera shows.
        auto updated = DeviceFolder::current()->settings().update({ { "camera", { { "devices", std::move(devices) }, { "permission", permission } } } });
        ASSERT_TRUE(updated.ok()) << updated.error();
    }

    // Holds a picture up to the scene cameras, once it has been read.
    static Status show(const std::filesystem::path& picture, bool full)
    {
        std::optional<Status> shown;
        SceneCamera::show(picture, full, [&](Status status) { shown = std::move(status); });
        // The show callback runs from the main loop, so the loop is pumped until it fires; without
        // a callback the caller gets a failure instead of waiting forever.
        if (!hybridtest::pumpUntil([&] { return shown.has_value(); }))
            return Status::failure("the picture was not shown in time");
        return *shown;
    }

    // A session on the first camera of the settings, started.
    std::shared_ptr<CaptureSession> startedSession()
    {
        auto devices = CaptureDevice::devicesWithMediaType(MediaTypeVideo);
        // EXPECT plus an early nullptr return, because this helper returns a value; the caller's
        // ASSERT on the session then fails.
        EXPECT_FALSE(devices.empty());
        if (devices.empty())
            return nullptr;
        auto input = CaptureDeviceInput::deviceInputWithDevice(devices.front());
        EXPECT_TRUE(input.ok()) << input.error();
        if (!input)
            return nullptr;
        auto session = CaptureSession::create();
        session->addInput(*input);
        // startRunning can leave the session stopped when the source does not start, so callers
        // check isRunning themselves.
        session->startRunning();
        return session;
    }

    hybridtest::TempDir dir;
};

}

TEST_F(CaptureSessionTest, SceneCameraShowsGreyThenTheHeldUpPictureInTheMiddle)
{
    // A null device list gives the scene camera, which shows plain grey until a picture is held
    // up.
    setCameras(nullptr);
    auto session = startedSession();
    ASSERT_TRUE(session && session->isRunning());
    auto frame = session->newestFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), SceneCamera::FrameWidth);
    EXPECT_EQ(frame->height(), SceneCamera::FrameHeight);
    EXPECT_EQ(pixel(*frame, 360, 640), (std::array<int, 3> { 128, 128, 128 }));

    // Held up: red in the middle on a white card, grey at the edges.
    ASSERT_TRUE(show(writePicture(dir / "red.png", 40, 40, 255, 0, 0), false).ok());
    // The picture reaches the stream some frames after show answers, so the newest frame is polled
    // until its middle is red.
    PUMP_UNTIL(pixel(*session->newestFrame(), 360, 640) == (std::array<int, 3> { 0, 0, 255 }));
    frame = session->newestFrame();
    // 185 pixels left of the middle falls outside the 40×40 picture but still on the white card
    // that frames it.
    EXPECT_EQ(pixel(*frame, 360 - 185, 640), (std::array<int, 3> { 255, 255, 255 })) << "the card's border";
    EXPECT_EQ(pixel(*frame, 5, 5), (std::array<int, 3> { 128, 128, 128 }));
    EXPECT_EQ(SceneCamera::shows()["full"], false);

    // --full: the picture is the whole view.
    ASSERT_TRUE(show(dir / "red.png", true).ok());
    // With full set, even the corner (5, 5) turns red, so the picture now covers the edges.
    PUMP_UNTIL(pixel(*session->newestFrame(), 5, 5) == (std::array<int, 3> { 0, 0, 255 }));

    SceneCamera::showNothing();
    // After showNothing the middle goes back to grey, again only after the pipeline catches up.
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
    // Three more frames prove the stream is running before it is stopped.
    PUMP_UNTIL(session->framesDelivered() >= before + 3);
    session->stopRunning();
    uint64_t stopped = session->framesDelivered();
    // 150 ms of pumping gives a running stream time to deliver several frames; the count must not
    // move.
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
    // Redraws queued from frames delivered before the observer counts are drained first, then the
    // count is reset.
    hybridtest::pumpFor(std::chrono::milliseconds(50));
    redraws = 0;
    uint64_t before = session->framesDelivered();
    // The main thread is busy: frames keep arriving on the streaming thread.
    while (session->framesDelivered() < before + 5)
        std::this_thread::yield();
    // The main thread only now drains its queue, after at least five frames arrived; the loop runs
    // until an iteration reports that nothing ran.
    while (MainQueue::iterate(false)) { }
    // Five or more frames coalesce into a single queued redraw, because frames are replaced rather
    // than queued.
    EXPECT_EQ(redraws, 1);
    // The newest frame carries the number of the last delivered frame, so no older frame is left
    // waiting behind it.
    EXPECT_EQ(session->newestFrame()->number(), session->framesDelivered());
    session->stopRunning();
}

TEST_F(CaptureSessionTest, FileCameraStillKeepsThePicturesSize)
{
    // The picture lives inside the device folder, where the relative path "still.png" of the
    // settings resolves.
    writePicture(dir / "device" / "still.png", 64, 48, 0, 255, 0);
    setCameras({ { { "kind", "file" }, { "path", "still.png" } } });
    auto session = startedSession();
    ASSERT_TRUE(session && session->isRunning());
    auto frame = session->newestFrame();
    // A file camera keeps the picture's own 64×48 rather than the scene camera's frame size.
    EXPECT_EQ(frame->width(), 64);
    EXPECT_EQ(frame->height(), 48);
    EXPECT_EQ(pixel(*frame, 10, 10), (std::array<int, 3> { 0, 255, 0 }));
    uint64_t first = session->framesDelivered();
    // A still keeps delivering repeated frames instead of stopping after one.
    PUMP_UNTIL(session->framesDelivered() >= first + 3);
}

TEST_F(CaptureSessionTest, FileCameraSequenceLoopsThroughItsPictures)
{
    std::filesystem::create_directories(dir / "device" / "seq");
    writePicture(dir / "device" / "seq" / "f01.png", 32, 32, 255, 0, 0);
    writePicture(dir / "device" / "seq" / "f02.png", 32, 32, 0, 0, 255);
    // "%02d" numbers the files f01.png and f02.png; 60 fps keeps the loop quick.
    setCameras({ { { "kind", "file" }, { "path", "seq/f%02d.png" }, { "fps", 60 } } });
    auto session = startedSession();
    ASSERT_TRUE(session && session->isRunning());
    bool sawRed = false;
    bool sawBlue = false;
    int changes = 0;
    std::array<int, 3> last {};
    // Red pictures read as {0, 0, 255} and blue as {255, 0, 0} in pixel's order. last starts as
    // zeros, so the first read counts as a change; changes > 3 then needs red→blue, blue→red,
    // red→blue, which proves the sequence wraps back to f01.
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
    // Each case rewrites the settings and builds a fresh input, so no state carries over between
    // cases.
    for (auto& c : cases) {
        SCOPED_TRACE(c.reason);
        setCameras(c.devices, c.permission);
        auto devices = CaptureDevice::devicesWithMediaType(MediaTypeVideo);
        // The device list still holds exactly one camera even when that camera cannot be used; the
        // failure comes only when an input is made.
        ASSERT_EQ(devices.size(), 1u);
        auto input = CaptureDeviceInput::deviceInputWithDevice(devices.front());
        ASSERT_FALSE(input.ok());
        EXPECT_NE(input.error().find(c.reason), std::string::npos) << input.error();
        // rfind with position 0 returns 0 only when the error starts with "Cannot use " and the
        // camera's name.
        EXPECT_EQ(input.error().rfind("Cannot use " + devices.front()->localizedName(), 0), 0u) << input.error();
    }
}

// A source that does not start ends the wait at once and leaves the session stopped, with a log line
// naming the camera.
TEST_F(CaptureSessionTest, SourceThatDoesNotStartIsReportedAndLeavesTheSessionStopped)
{
    auto log = dir / "log.txt";
    ASSERT_TRUE(Log::setFile(log));
    // /dev/null exists but is no video device, so the input may be created while the source fails
    // once it starts.
    setCameras({ { { "kind", "v4l2" }, { "device", "/dev/null" }, { "name", "Broken Webcam" } } });
    auto session = startedSession();
    ASSERT_TRUE(session);
    // The wait ends with the session stopped, and startedSession still returns it.
    EXPECT_FALSE(session->isRunning());
    std::string text = hybridtest::readFile(log);
    // The log line uses the "name" given in the settings.
    EXPECT_NE(text.find("Camera \"Broken Webcam\" did not start: "), std::string::npos) << text;
}

TEST_F(CaptureSessionTest, CameraCommandReportsAndChangesTheCamera)
{
    setCameras(nullptr);
    auto run = [](std::vector<std::string> args) {
        json answer;
        // The responder's callback stores the reply, and the loop is pumped until it is set,
        // because commands may answer later.
        CaptureService::runCommand(args, ControlResponder("/", [&](const json& reply) { answer = reply; }));
        hybridtest::pumpUntil([&] { return !answer.is_null(); });
        return answer;
    };
    // No arguments asks for the status.
    json status = run({});
    ASSERT_EQ(status["ok"], true) << status.dump();
    EXPECT_EQ(status["result"]["devices"].size(), 1u);
    EXPECT_EQ(status["result"]["devices"][0]["kind"], "scene");
    EXPECT_EQ(status["result"]["permission"], "granted");
    EXPECT_EQ(status["result"]["running"], false);
    EXPECT_EQ(status["result"]["shows"]["picture"], nullptr);

    auto session = startedSession();
    ASSERT_TRUE(session && session->isRunning());
    // CaptureService keeps its own frame count, which is polled before asking for the status
    // again.
    PUMP_UNTIL(CaptureService::framesDelivered() > 0);
    status = run({});
    EXPECT_EQ(status["result"]["running"], true);
    EXPECT_GT(status["result"]["framesDelivered"].get<uint64_t>(), 0u);

    auto picture = writePicture(dir / "p.png", 8, 8, 1, 2, 3);
    // "--full" is reflected in the reply's full field, next to the picture's path.
    json shown = run({ "show", picture.string(), "--full" });
    ASSERT_EQ(shown["ok"], true) << shown.dump();
    EXPECT_EQ(shown["result"]["picture"], picture.string());
    EXPECT_EQ(shown["result"]["full"], true);
    // A missing file is refused with ok false.
    EXPECT_EQ(run({ "show", (dir / "nothing.png").string() })["ok"], false);
    // "none" clears the held-up picture, so the reply's picture is null.
    EXPECT_EQ(run({ "show", "none" })["result"]["picture"], nullptr);

    EXPECT_EQ(run({ "permission", "denied" })["ok"], true);
    EXPECT_EQ(run({})["result"]["permission"], "denied");
    // The permission command writes through to the device folder's settings file, not only to the
    // running state.
    EXPECT_EQ(DeviceFolder::current()->settings().raw()["camera"]["permission"], "denied");
    // Only the two known permission words are accepted.
    EXPECT_EQ(run({ "permission", "maybe" })["ok"], false);
    EXPECT_EQ(run({ "zoom" })["ok"], false);
}

// A "%" in a file camera's path is text, except for the one number of a sequence's file name: the
// path is never a format, neither ours nor GStreamer's.
TEST_F(CaptureSessionTest, FileCameraPathsWithPercentSignsAreText)
{
    auto device = dir / "device";
    // Directory names with "%" followed by a space must reach the file system unchanged.
    std::filesystem::create_directories(device / "100% done");
    std::filesystem::create_directories(device / "50% off");
    writePicture(device / "100% done" / "still.png", 24, 16, 0, 255, 0);
    // Every "%" in this file name is literal; none of them makes the path a sequence.
    writePicture(device / "%s%n%x.png", 20, 10, 0, 255, 0);
    // "%n" is literal text; only the "%02d" in the case below numbers these two files.
    writePicture(device / "50% off" / "f%n01.png", 32, 32, 255, 0, 0);
    writePicture(device / "50% off" / "f%n02.png", 32, 32, 0, 0, 255);
    struct {
        const char* path;
        int width;
        int height;
    } cases[] = {
        { "100% done/still.png", 24, 16 },
        { "%s%n%x.png", 20, 10 },
        { "50% off/f%n%02d.png", 32, 32 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        setCameras({ { { "kind", "file" }, { "path", c.path }, { "fps", 60 } } });
        auto session = startedSession();
        ASSERT_TRUE(session && session->isRunning());
        uint64_t first = session->framesDelivered();
        // Two new frames show the source really streams from the path before its size is checked.
        PUMP_UNTIL(session->framesDelivered() >= first + 2);
        EXPECT_EQ(session->newestFrame()->width(), c.width);
        EXPECT_EQ(session->newestFrame()->height(), c.height);
        // Each case stops its session before the settings are replaced for the next one.
        session->stopRunning();
    }
}

// A picture whose header claims more pixels than a camera delivers is refused from its header, with
// one line naming it, wherever it comes from: a file camera's still, a frame of its sequence, or a
// picture held up to the scene.
TEST_F(CaptureSessionTest, PictureTooLargeForACameraIsRefusedFromItsHeader)
{
    auto log = dir / "log.txt";
    ASSERT_TRUE(Log::setFile(log));
    auto device = dir / "device";
    std::filesystem::create_directories(device / "seq");
    // The header claims 32767 × 32767, which is 1073676289 pixels.
    writeClaimingPicture(device / "bomb.png", 32767, 32767);
    writeClaimingPicture(device / "seq" / "b01.png", 32767, 32767);
    writePicture(device / "seq" / "l01.png", 32, 32, 255, 0, 0);
    // 5000 × 5000 is 25000000, above the 16777216 (4096 × 4096) limit, so this later frame is
    // refused too.
    writeClaimingPicture(device / "seq" / "l02.png", 5000, 5000);
    // The shared tail of the refusal, which follows the picture's path in every message.
    const std::string tooLarge = " is 32767 × 32767 pixels; a camera picture has at most 16777216 (4096 × 4096)";

    setCameras({ { { "kind", "file" }, { "path", "bomb.png" }, { "name", "Bomb Still" } } });
    auto session = startedSession();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->isRunning());
    std::string text = hybridtest::readFile(log);
    // A still that is too large stops the start itself, with the reason after "did not start:".
    EXPECT_NE(text.find("Camera \"Bomb Still\" did not start: the picture " + (device / "bomb.png").string() + tooLarge), std::string::npos) << text;

    setCameras({ { { "kind", "file" }, { "path", "seq/b%02d.png" }, { "name", "Bomb Sequence" } } });
    session = startedSession();
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->isRunning());
    text = hybridtest::readFile(log);
    // For a sequence, the message names the path pattern, not the numbered file.
    EXPECT_NE(text.find("Camera \"Bomb Sequence\" did not start: the picture in the sequence " + (device / "seq" / "b%02d.png").string() + tooLarge), std::string::npos) << text;

    // A later frame of a running sequence stops the camera ("stopped" is said only after a first frame).
    setCameras({ { { "kind", "file" }, { "path", "seq/l%02d.png" }, { "name", "Late Bomb" }, { "fps", 60 } } });
    // l01 is a normal 32×32 frame, so the camera starts; l02 is refused while it is running.
    session = startedSession();
    ASSERT_TRUE(session);
    const std::string stopped = "Camera \"Late Bomb\" stopped: the picture in the sequence " + (device / "seq" / "l%02d.png").string() + " is 5000 × 5000 pixels";
    // The message says "stopped" rather than "did not start", because a first frame had already
    // been delivered.
    PUMP_UNTIL(hybridtest::readFile(log).find(stopped) != std::string::npos);
    EXPECT_FALSE(session->isRunning());

    json answer;
    // The show command applies the same header check to a held-up picture.
    CaptureService::runCommand({ "show", (device / "bomb.png").string() }, ControlResponder("/", [&](const json& reply) { answer = reply; }));
    PUMP_UNTIL(!answer.is_null());
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"], "the picture " + (device / "bomb.png").string() + tooLarge);
    // A refused picture leaves nothing held up.
    EXPECT_EQ(SceneCamera::shows()["picture"], nullptr);
}

// `camera show` reads its picture off the main thread and answers once the scene shows it; a
// picture read after a later change of the scene is not shown.
TEST_F(CaptureSessionTest, HeldUpPictureIsReadOffTheMainThread)
{
    auto picture = writePicture(dir / "p.png", 8, 8, 1, 2, 3);
    json answer;
    ControlResponder responder("/", [&](const json& reply) { answer = reply; });
    // runCommand returns before the picture is read, so the reply can only come from the main loop
    // later.
    CaptureService::runCommand({ "show", picture.string() }, responder);
    EXPECT_FALSE(responder.answered()) << "the picture was read within the command's call";
    // Nothing is shown until the read completes and the scene takes the picture.
    EXPECT_EQ(SceneCamera::shows()["picture"], nullptr);
    PUMP_UNTIL(!answer.is_null());
    EXPECT_EQ(answer["ok"], true) << answer.dump();
    EXPECT_EQ(SceneCamera::shows()["picture"], picture.string());

    std::optional<Status> late;
    SceneCamera::show(picture, true, [&](Status shown) { late = std::move(shown); });
    // showNothing comes after show but before its read finishes; the later scene change wins.
    SceneCamera::showNothing();
    PUMP_UNTIL(late.has_value());
    // The stale read reports failure instead of putting the picture back.
    EXPECT_FALSE(late->ok());
    EXPECT_EQ(SceneCamera::shows()["picture"], nullptr);
}
