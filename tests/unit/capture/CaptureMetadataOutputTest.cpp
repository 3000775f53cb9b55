/*
 * Tests the QR-code metadata output of the capture stack against a file camera. Each test draws QR
 * codes into a PNG in a temporary device folder and points the camera settings at it. It then
 * builds a session with a video input and a metadata output and starts it. RecordingDelegate
 * records each callback's object list and thread under a mutex, and can block inside a callback to
 * act as a slow delegate. Tests pump the loop until enough has arrived, then read the recorded
 * lists under the lock.
 */
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureMetadataOutput.h"
#include "platform/capture/CaptureSession.h"
#include "platform/device/DeviceFolder.h"
#include "platform/runloop/SerialQueue.h"
#include "platform/uikit/Image.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <qrencode.h>

using namespace platform;
using nlohmann::json;

namespace {

// A grey 640 x 480 picture with QR codes of `payloads` side by side from (left, 100), 6 pixels per
// module, each on its white margin.
void writeCodes(const std::filesystem::path& path, const std::vector<std::string>& payloads, int left = 20)
{
    const int width = 640;
    const int height = 480;
    // Every pixel starts as grey 128, and the loop below sets each alpha byte to 255.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 128);
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    int x = left;
    for (auto& bytes : payloads) {
        // Version 0 lets the encoder pick the smallest QR version that fits, at error-correction
        // level L.
        QRcode* code = QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()), 0, QR_ECLEVEL_L);
        ASSERT_TRUE(code);
        const int scale = 6;
        // Each code has a 4-module white margin on every side, so side is (modules + 8) * 6. A
        // 21-module code is (21 + 8) * 6 = 174 pixels square, and codes sit 10 pixels apart from y
        // = 100.
        int side = (code->width + 8) * scale;
        for (int py = 0; py < side; ++py)
            for (int px = 0; px < side; ++px) {
                // mx and my are the module under the pixel after the margin is taken off. Margin
                // pixels fall outside the code and stay white, and bit 0 of a module byte marks it
                // dark.
                int mx = px / scale - 4;
                int my = py / scale - 4;
                bool dark = mx >= 0 && my >= 0 && mx < code->width && my < code->width && (code->data[my * code->width + mx] & 1);
                uint8_t* p = rgba.data() + (static_cast<size_t>(100 + py) * width + x + px) * 4;
                p[0] = p[1] = p[2] = dark ? 0 : 255;
            }
        x += side + 10;
        QRcode_free(code);
    }
    ASSERT_TRUE(Image::imageWithRGBA(width, height, rgba)->writePNG(path));
}

std::string threadName()
{
    // The zeroed buffer leaves an empty name if the call fails.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Records each callback's list and thread; can hold the first callback until released.
class RecordingDelegate : public CaptureMetadataOutputObjectsDelegate {
public:
    void captureOutputDidOutputMetadataObjects(CaptureMetadataOutput&, const std::vector<std::shared_ptr<const MetadataObject>>& objects) override
    {
        std::unique_lock lock(mutex);
        lists.push_back(objects);
        threads.push_back(threadName());
        changed.notify_all();
        // notify_all wakes the test waiting on the new list. The callback then waits while hold is
        // set and release has not come, which keeps the output's queue stuck inside this call.
        changed.wait(lock, [&] { return !hold || released; });
    }

    size_t count()
    {
        std::lock_guard lock(mutex);
        return lists.size();
    }

    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::shared_ptr<const MetadataObject>>> lists;
    std::vector<std::string> threads;
    bool hold { false };
    bool released { false };
};

class MetadataOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto device = DeviceFolder::open(dir / "device");
        ASSERT_TRUE(device.ok()) << device.error();
        DeviceFolder::setCurrent(*device);
    }
    void TearDown() override
    {
        // Stopping here ends delivery before the delegate and folder go away. Clearing the current
        // device folder keeps later tests from seeing this one.
        if (session)
            session->stopRunning();
        DeviceFolder::setCurrent(nullptr);
    }

    // A file camera showing `payloads`, with a QR output over `area` feeding `delegate` on "scanQR".
    void start(const std::vector<std::string>& payloads, Rect area = { 0, 0, 1, 1 })
    {
        writeCodes(dir / "device" / "codes.png", payloads);
        // The settings name a single file camera reading codes.png from the device folder, which
        // devicesWithMediaType then returns first.
        ASSERT_TRUE(DeviceFolder::current()->settings().update({ { "camera", { { "devices", { { { "kind", "file" }, { "path", "codes.png" } } } } } } }).ok());
        auto input = CaptureDeviceInput::deviceInputWithDevice(CaptureDevice::devicesWithMediaType(MediaTypeVideo).front());
        ASSERT_TRUE(input.ok()) << input.error();
        session = CaptureSession::create();
        session->addInput(*input);
        output = CaptureMetadataOutput::create();
        session->addOutput(output);
        // Callbacks run on a serial queue named scanQR, which the tests check through the recorded
        // thread names.
        output->setMetadataObjectsDelegate(delegate, SerialQueue::create("scanQR"));
        output->setMetadataObjectTypes({ MetadataObjectTypeQRCode });
        // The area is given in fractions of the frame, so { 0, 0, 1, 1 } covers all of it.
        output->setRectOfInterest(area);
        session->startRunning();
        ASSERT_TRUE(session->isRunning());
    }

    hybridtest::TempDir dir;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<CaptureSession> session;
    std::shared_ptr<CaptureMetadataOutput> output;
};

}

// The text value follows the decoder's content type: text payloads give their text, binary ones none.
TEST_F(MetadataOutputTest, ContentTypeDecidesTheTextValue)
{
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> text;
    } cases[] = {
        { "ASCII text", "abc", "abc" },
        { "UTF-8 text", "扫一扫 ✓ https://example.com/?q=1", "扫一扫 ✓ https://example.com/?q=1" },
        { "binary bytes", std::string("\x00\xff\xfe\x01\x80\x90\x10\x7f", 8), std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh delegate, and start replaces the session stopped in the previous
        // round.
        delegate = std::make_shared<RecordingDelegate>();
        start({ c.bytes });
        PUMP_UNTIL(delegate->count() > 0);
        session->stopRunning();
        // The lock is still taken after stopping, since the queue thread may be finishing a
        // callback.
        std::lock_guard lock(delegate->mutex);
        ASSERT_EQ(delegate->lists[0].size(), 1u);
        EXPECT_EQ(delegate->lists[0][0]->type(), MetadataObjectTypeQRCode);
        EXPECT_EQ(delegate->lists[0][0]->stringValue(), c.text);
        EXPECT_EQ(delegate->threads[0], "scanQR");
    }
}

// Only codes inside the rectangle of interest count; several come in reading order.
TEST_F(MetadataOutputTest, OnlyCodesInsideTheRectangleOfInterestCount)
{
    // Two codes of about 200 pixels: the first from x = 20, the second from about x = 230.
    start({ "left", "right" }, { 0.3, 0, 0.7, 1 });
    // The area starts at 0.3 of the 640-pixel width, about x = 192, so only the second code lies
    // inside. Bounds are in fractions of the frame, so its x is above 0.3.
    PUMP_UNTIL(delegate->count() > 0);
    {
        std::lock_guard lock(delegate->mutex);
        ASSERT_EQ(delegate->lists[0].size(), 1u);
        EXPECT_EQ(delegate->lists[0][0]->stringValue(), "right");
        EXPECT_GT(delegate->lists[0][0]->bounds().x(), 0.3);
    }
    output->setRectOfInterest({ 0, 0, 1, 1 });
    // Widening the area takes effect on the running output; the wait ends at a callback listing
    // both codes, left first.
    PUMP_UNTIL(([&] {
        std::lock_guard lock(delegate->mutex);
        return delegate->lists.back().size() == 2;
    }()));
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->lists.back()[0]->stringValue(), "left");
    EXPECT_EQ(delegate->lists.back()[1]->stringValue(), "right");
}

TEST_F(MetadataOutputTest, NothingIsLookedForOutsideTheChosenTypesOrArea)
{
    // The lower-right area holds no code, so frames are examined but no callback comes.
    start({ "abc" }, { 0.8, 0.8, 0.2, 0.2 });
    hybridtest::pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(delegate->count(), 0u);
    EXPECT_GT(output->framesExamined(), 0u);
    // A still picture is looked at once, not thirty times a second.
    EXPECT_LE(output->framesExamined(), 2u);
    // A type the output does not support is dropped, leaving no types at all.
    output->setMetadataObjectTypes({ "org.gs1.EAN-13" });
    EXPECT_TRUE(output->metadataObjectTypes().empty());
}

// A delegate that takes its time holds back detection, but frames are not queued behind it: once it
// returns, only the newest frame is still waiting.
TEST_F(MetadataOutputTest, SlowDelegateLeavesAtMostOneFrameWaiting)
{
    // hold makes the first callback block until release, so frames keep arriving while detection
    // is stuck.
    delegate->hold = true;
    start({ "abc" });
    PUMP_UNTIL(delegate->count() == 1);
    uint64_t before = session->framesDelivered();
    // Eight more frames arrive while the delegate is blocked. If they were queued, release would
    // bring many callbacks, but at most one more may follow the held one.
    PUMP_UNTIL(session->framesDelivered() >= before + 8);
    session->stopRunning();
    delegate->release();
    hybridtest::pumpFor(std::chrono::milliseconds(200));
    EXPECT_LE(delegate->count(), 2u);
}
