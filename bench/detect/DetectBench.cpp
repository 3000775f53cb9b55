// QR detection in one 1280 × 720 camera frame (BGRx, as the camera delivers it) with a code held up
// in the middle, cropped to the scan square, against bare ZXing-cpp reading the same crop with the
// same hints. Each runs 7 times; the best of each counts. Prints both and their ratio; a frame at 30 frames per second lasts 33,333 us.

#include "bench/support/RatioReporter.h"
#include "platform/capture/detect/QRCodeDetector.h"
#include "tests/unit/capture/detect/QRFrames.h"

#include <ZXing/ReadBarcode.h>

namespace {

using platform::QRCodeDetector;

constexpr int width = 1280, height = 720;
const QRCodeDetector::Rect square { 0.25, 0.05, 0.5, 0.9 };

struct Frame {
    std::vector<uint8_t> bgrx;

    Frame()
    {
        detecttest::GreyFrame grey(width, height);
        grey.drawQRCode("https://example.com/hybrid", 460, 180, 9);
        bgrx.resize(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < grey.pixels.size(); ++i) {
            bgrx[i * 4] = bgrx[i * 4 + 1] = bgrx[i * 4 + 2] = grey.pixels[i];
            bgrx[i * 4 + 3] = 255;
        }
    }
};

const Frame& frame()
{
    static Frame instance;
    return instance;
}

void detector(benchmark::State& state)
{
    const QRCodeDetector::Frame view { frame().bgrx.data(), width, height, width * 4, QRCodeDetector::PixelFormat::BGRx };
    for (auto _ : state) {
        auto codes = QRCodeDetector::detect(view, square);
        if (codes.size() != 1 || !codes[0].text) {
            state.SkipWithError("the code was not found");
            break;
        }
        benchmark::DoNotOptimize(codes);
    }
}

void bareZXing(benchmark::State& state)
{
    const int left = static_cast<int>(square.x * width), top = static_cast<int>(square.y * height);
    const auto crop = ZXing::ImageView(frame().bgrx.data(), width, height, ZXing::ImageFormat::BGRX)
                          .cropped(left, top, static_cast<int>(square.width * width), static_cast<int>(square.height * height));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    for (auto _ : state) {
        auto results = ZXing::ReadBarcodes(crop, hints);
        if (results.size() != 1) {
            state.SkipWithError("the code was not found");
            break;
        }
        benchmark::DoNotOptimize(results);
    }
}

BENCHMARK(detector)->Unit(benchmark::kMicrosecond)->Repetitions(7);
BENCHMARK(bareZXing)->Unit(benchmark::kMicrosecond)->Repetitions(7);

}

int main(int argc, char** argv)
{
    return benchsupport::RatioReporter::runAndPrintRatio(argc, argv, "detector", "bareZXing", "QR detection in a cropped 1280x720 frame", 1.1);
}
