// From a frame's arrival to the scan's finish block, against bare ZXing on the same cropped frame.
// A scanning screen runs on the default scene camera (headless: no display needed); each round holds a
// QR code up to the camera and measures from the arrival of the first frame that shows it to the
// finish block on the main thread. Target: within two frame times at 30 frames per second.
#include "Plugins/scanner/ScanViewController.h"
#include "platform/capture/CaptureMetadataOutput.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/CaptureVideoPreviewLayer.h"
#include "platform/capture/SceneCamera.h"
#include "platform/device/DeviceFolder.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

#include <ZXing/ReadBarcode.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <qrencode.h>
#include <vector>

using namespace platform;
using Clock = std::chrono::steady_clock;

namespace {

// Number of scans; the latency printed is the median over them.
constexpr int rounds = 15;

// Records when each frame arrives and whether it shows the code (its centre is not the scene's grey).
class ArrivalRecorder : public CaptureOutput {
public:
    std::mutex mutex;
    std::optional<Clock::time_point> firstWithCode;
    std::shared_ptr<const VideoFrame> frameWithCode;

protected:
    void frameArrived(const std::shared_ptr<const VideoFrame>& frame) override
    {
        auto now = Clock::now();
        // The centre pixel's byte offset is row height/2 times stride plus column width/2 times 4
        // bytes. For 1280 × 720 with a stride of 5,120, that is 360 × 5,120 + 640 × 4 = 1,845,760.
        const uint8_t* centre = frame->data() + static_cast<size_t>(frame->height() / 2) * frame->stride() + frame->width() / 2 * 4;
        // The frame counts as grey only when all three colour bytes equal 128.
        bool grey = centre[0] == 128 && centre[1] == 128 && centre[2] == 128;
        std::lock_guard lock(mutex);
        if (!grey && !firstWithCode) {
            firstWithCode = now;
            frameWithCode = frame;
        }
    }
};

bool writeCode(const std::filesystem::path& path, const std::string& text)
{
    // 8-bit mode at error-correction level L; version 0 lets libqrencode choose the smallest
    // version that fits.
    QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_L);
    if (!code)
        return false;
    const int scale = 8;
    // Adds a quiet zone of 4 modules on each side. A 29-module code gives (29 + 8) × 8 = 296
    // pixels.
    int size = (code->width + 8) * scale;
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 255);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        // Module (x, y) is shifted by the 4-module margin, scaled 8 times, then
                        // multiplied by 4 bytes per RGBA pixel.
                        uint8_t* p = rgba.data() + ((static_cast<size_t>(y + 4) * scale + dy) * size + (x + 4) * scale + dx) * 4;
                        p[0] = p[1] = p[2] = 0;
                    }
    QRcode_free(code);
    return Image::imageWithRGBA(size, size, rgba)->writePNG(path);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Turns the main queue without blocking until the condition holds. It returns false once the
// timeout, 10 seconds by default, has passed.
template<typename F>
bool pumpUntil(F condition, std::chrono::seconds timeout = std::chrono::seconds(10))
{
    auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        MainQueue::iterate(false);
    }
    return true;
}

}

int main()
{
    char folder[] = "/tmp/bench-detect-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    auto device = DeviceFolder::open(std::filesystem::path(folder) / "device");
    if (!device)
        return 1;
    DeviceFolder::setCurrent(*device);
    auto codePath = std::filesystem::path(folder) / "code.png";
    if (!writeCode(codePath, "https://example.com/hybrid?bench=1"))
        return 1;

    auto window = Window::create(Screen::mainScreen().bounds());
    auto root = ViewController::create();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // Zero-length transitions let presenting and dismissing complete within a few turns of the
    // queue.
    ViewController::setAnimatedTransitionDuration(std::chrono::milliseconds(0));

    std::vector<double> latencies;
    std::vector<double> bare;
    uint64_t delivered = 0;
    uint64_t examined = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round starts from the plain grey scene, so the first frame showing the code can be
        // told apart from the ones before it.
        SceneCamera::showNothing();
        std::optional<Clock::time_point> finished;
        std::string text;
        auto screen = ScanViewController::create();
        screen->setParVC(root);
        screen->setCancelScanAction([](const std::string&) { });
        screen->setFinishScanAction([&](const std::string& decoded) {
            finished = Clock::now();
            text = decoded;
        });
        root->presentViewController(screen, false);
        if (!pumpUntil([&] { return screen->captureSession() && screen->captureSession()->isRunning() && !ViewController::isTransitionInProgress(); })) {
            std::fprintf(stderr, "the camera did not start\n");
            return 1;
        }
        auto session = screen->captureSession();
        // The first output of the session is taken as the scanner's metadata output; its counters
        // and rectangle are read below.
        auto output = std::dynamic_pointer_cast<CaptureMetadataOutput>(session->outputs()[0]);
        auto recorder = std::make_shared<ArrivalRecorder>();
        // The recorder is added only once the session is running, and alongside the scanner's own
        // output.
        session->addOutput(recorder);
        // Let detection settle on the grey scene first.
        auto settle = Clock::now() + std::chrono::milliseconds(100);
        pumpUntil([&] { return Clock::now() > settle; });
        // From this point on, frames show the code; the recorder notes the first one that arrives.
        SceneCamera::show(codePath, false, {});
        if (!pumpUntil([&] { return finished.has_value(); })) {
            std::fprintf(stderr, "the code was not found\n");
            return 1;
        }
        std::shared_ptr<const VideoFrame> frame;
        {
            std::lock_guard lock(recorder->mutex);
            // Latency runs from the first frame showing the code to the finish block. The lock is
            // held because frameArrived writes these fields.
            latencies.push_back(std::chrono::duration<double, std::milli>(*finished - *recorder->firstWithCode).count());
            frame = recorder->frameWithCode;
        }
        delivered += session->framesDelivered();
        examined += output->framesExamined();

        // Bare ZXing on the same frame, cropped to the same rectangle.
        Rect area = output->rectOfInterest();
        ZXing::ImageView image(frame->data(), frame->width(), frame->height(), ZXing::ImageFormat::BGRX, frame->stride());
        int left = static_cast<int>(area.x() * frame->width());
        int top = static_cast<int>(area.y() * frame->height());
        auto cropped = image.cropped(left, top, static_cast<int>(area.width() * frame->width()), static_cast<int>(area.height() * frame->height()));
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        auto start = Clock::now();
        auto results = ZXing::ReadBarcodes(cropped, hints);
        bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        // The bare result must match the text the scanner delivered, so both sides decoded the
        // same code.
        if (results.empty() || results[0].text() != text) {
            std::fprintf(stderr, "bare ZXing read something else\n");
            return 1;
        }
        // Waits until nothing is presented and no transition is running, so the next round can
        // present a new screen.
        pumpUntil([&] { return !root->presentedViewController() && !ViewController::isTransitionInProgress(); });
    }
    // Milliseconds per frame: 1000 / 30 ≈ 33.3 at 30 frames per second.
    double frameTime = 1000.0 / SceneCamera::FramesPerSecond;
    double latency = median(latencies);
    std::printf("frame arrival to finish block: median %.1f ms (%.2f frame times at 30 fps; target at most 2), best %.1f, worst %.1f\n",
        latency, latency / frameTime, *std::min_element(latencies.begin(), latencies.end()), *std::max_element(latencies.begin(), latencies.end()));
    std::printf("bare ZXing on the same cropped frame: median %.1f ms; ratio %.2f\n", median(bare), latency / median(bare));
    std::printf("frames delivered %llu, examined %llu (frames that arrive during an examination are skipped, never queued)\n",
        static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(examined));
    Application::sharedApplication().setKeyWindow(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
