#define ZX_USE_UTF8 1
#include "QRFrames.h"
#include "platform/capture/detect/QRCodeDetector.h"

#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>

using detecttest::GreyFrame;
using platform::QRCodeDetector;

namespace {

QRCodeDetector::Frame view(const GreyFrame& frame)
{
    return { frame.pixels.data(), frame.width, frame.height, 0, QRCodeDetector::PixelFormat::Grey };
}

}

// The text value follows the decoder's content type: text (plain, UTF-8, in a character set named by
// an ECI) gives the text as UTF-8, a binary payload gives none.
TEST(QRCodeDetector, TextValueFollowsTheContentType)
{
    const struct {
        const char* name;
        std::string bytes;
        std::optional<unsigned> eci;
        std::optional<std::string> text;
    } cases[] = {
        { "plain text", "abc", std::nullopt, "abc" },
        { "UTF-8", "扫一扫 ✓", std::nullopt, "扫一扫 ✓" },
        { "binary", std::string("\x00\xff\xfe\x80\x01\x02\x7f\x1b", 8), std::nullopt, std::nullopt },
        { "text with a NUL byte", std::string("a\0b", 3), std::nullopt, std::nullopt },
        { "ECI 3 (ISO-8859-1)", "caf\xe9", 3u, "café" },
        { "ECI 26 (UTF-8)", "扫一扫", 26u, "扫一扫" },
        { "ECI 899 (binary)", "abc", 899u, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GreyFrame frame(640, 480);
        ASSERT_GT(frame.drawQRCode(c.bytes, 200, 120, 6, c.eci), 0);
        auto codes = QRCodeDetector::detect(view(frame));
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].text, c.text);
    }
}

// Only a code wholly inside the rectangle of interest is found; a code cut by its edge is not.
TEST(QRCodeDetector, CodeOutsideTheRectangleIsNotFound)
{
    GreyFrame frame(1280, 720);
    const int side = frame.drawQRCode("left", 100, 200, 8);
    ASSERT_GT(side, 0);
    EXPECT_EQ(QRCodeDetector::detect(view(frame)).size(), 1u);
    EXPECT_TRUE(QRCodeDetector::detect(view(frame), { 0.5, 0, 0.5, 1 }).empty());
    const double halfWay = (100 + side / 2.0) / 1280;
    EXPECT_TRUE(QRCodeDetector::detect(view(frame), { halfWay, 0, 1 - halfWay, 1 }).empty());
    EXPECT_TRUE(QRCodeDetector::detect(view(frame), { 0, 0, 0, 0 }).empty());

    // Inside the rectangle, its position is given in the frame's own pixels and fractions.
    auto codes = QRCodeDetector::detect(view(frame), { 0.05, 0.2, 0.4, 0.7 });
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].text, "left");
    const int quiet = 4 * 8;
    EXPECT_NEAR(codes[0].corners[0].x, 100 + quiet, 8);
    EXPECT_NEAR(codes[0].corners[0].y, 200 + quiet, 8);
    EXPECT_NEAR(codes[0].corners[2].x, 100 + side - quiet, 8);
    EXPECT_NEAR(codes[0].corners[2].y, 200 + side - quiet, 8);
    EXPECT_NEAR(codes[0].bounds.x, (100.0 + quiet) / 1280, 0.01);
    EXPECT_NEAR(codes[0].bounds.width, (side - 2.0 * quiet) / 1280, 0.01);
}

// Two codes are both found, ordered by their centres from top to bottom (the decoder itself reports
// the big code first in the second frame: its top edge is higher); other symbologies are not reported.
TEST(QRCodeDetector, TwoCodesAreFoundInReadingOrder)
{
    const struct {
        int firstX, firstY, firstScale, secondX, secondY, secondScale;
    } layouts[] = {
        { 900, 60, 6, 80, 400, 6 },   // upper right, lower left
        { 900, 200, 4, 100, 100, 12 }, // small on the right, centre above the big one's
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.firstX);
        GreyFrame frame(1280, 720);
        ASSERT_GT(frame.drawQRCode("second", l.secondX, l.secondY, l.secondScale), 0);
        ASSERT_GT(frame.drawQRCode("first", l.firstX, l.firstY, l.firstScale), 0);
        frame.drawDataMatrix("not a QR code", 500, 250, 150);
        ASSERT_EQ(ZXing::ReadBarcodes({ frame.pixels.data(), frame.width, frame.height, ZXing::ImageFormat::Lum }).size(), 3u)
            << "the decoder reads all three codes when not limited to QR codes";
        auto codes = QRCodeDetector::detect(view(frame));
        ASSERT_EQ(codes.size(), 2u);
        EXPECT_EQ(codes[0].text, "first");
        EXPECT_EQ(codes[1].text, "second");
    }
}

// Colour frames in each layout, with padded rows, give the same result as the grey frame.
TEST(QRCodeDetector, ReadsEveryPixelFormatWithPaddedRows)
{
    GreyFrame grey(320, 240);
    ASSERT_GT(grey.drawQRCode("colour", 40, 20, 5), 0);
    const struct {
        QRCodeDetector::PixelFormat format;
        int bytesPerPixel;
    } formats[] = {
        { QRCodeDetector::PixelFormat::Grey, 1 },
        { QRCodeDetector::PixelFormat::RGB, 3 },
        { QRCodeDetector::PixelFormat::RGBA, 4 },
        { QRCodeDetector::PixelFormat::BGRx, 4 },
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.bytesPerPixel);
        const int stride = grey.width * f.bytesPerPixel + 16;
        std::vector<uint8_t> data(static_cast<size_t>(stride) * grey.height, 0x55);
        for (int y = 0; y < grey.height; ++y) {
            for (int x = 0; x < grey.width; ++x) {
                uint8_t* p = data.data() + y * stride + x * f.bytesPerPixel;
                for (int c = 0; c < std::min(f.bytesPerPixel, 3); ++c)
                    p[c] = grey.pixels[y * grey.width + x];
            }
        }
        auto codes = QRCodeDetector::detect({ data.data(), grey.width, grey.height, stride, f.format });
        ASSERT_EQ(codes.size(), 1u);
        EXPECT_EQ(codes[0].text, "colour");
    }
    // A stride shorter than a row, or no pixels, finds nothing rather than reading out of bounds.
    EXPECT_TRUE(QRCodeDetector::detect({ grey.pixels.data(), grey.width, grey.height, grey.width - 1,
                                           QRCodeDetector::PixelFormat::Grey })
                    .empty());
    EXPECT_TRUE(QRCodeDetector::detect({ nullptr, 10, 10, 0, QRCodeDetector::PixelFormat::Grey }).empty());
}
