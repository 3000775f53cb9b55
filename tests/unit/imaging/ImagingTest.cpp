#include "platform/imaging/ImageContext.h"
#include "platform/imaging/JPEGEncoder.h"
#include "platform/imaging/QRCodeGenerator.h"

#include <gtest/gtest.h>
#include <set>
#include <turbojpeg.h>

using platform::Bitmap;
using platform::ImageContext;
using platform::JPEGEncoder;
using platform::QRCodeGenerator;

namespace {

// A picture whose every pixel has its own grey value, so a copy shows where it came from.
Bitmap numbered(int width, int height)
{
    Bitmap image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.pixel(x, y);
            p[0] = p[1] = p[2] = static_cast<uint8_t>(y * width + x);
            p[3] = 255;
        }
    }
    return image;
}

}

// Every target pixel is a copy of the source pixel under its centre; when the width is not a whole
// multiple, source pixels come out one pixel wider or narrower than their neighbours.
TEST(ImageContext, StretchesWithNearestNeighbourOnly)
{
    const Bitmap source = numbered(7, 7);
    ImageContext context(300, 300);
    context.drawImage(source, 0, 0, 300, 300);
    const Bitmap& out = context.image();
    std::vector<int> widths(7, 0);
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 300; ++x) {
            const uint8_t* p = out.pixel(x, y);
            const int sx = (2 * x + 1) * 7 / 600, sy = (2 * y + 1) * 7 / 600;
            ASSERT_EQ(p[0], source.pixel(sx, sy)[0]) << x << "," << y;
            ASSERT_EQ(p[3], 255);
            if (y == 0)
                ++widths[sx];
        }
    }
    for (int w : widths)
        EXPECT_TRUE(w == 42 || w == 43) << w;

    // Drawn partly outside, the rest is cut off and the untouched pixels stay transparent.
    ImageContext clipped(10, 10);
    clipped.drawImage(source, -7, 5, 14, 14);
    EXPECT_EQ(clipped.image().pixel(0, 5)[0], source.pixel(3, 0)[0]);
    EXPECT_EQ(clipped.image().pixel(6, 9)[0], source.pixel(6, 2)[0]);
    EXPECT_EQ(clipped.image().pixel(7, 5)[3], 0);
    EXPECT_EQ(clipped.image().pixel(0, 4)[3], 0);
}

// The largest message of each level fits; one byte more, an empty message or none gives no code.
TEST(QRCodeGenerator, HoldsUpToTheCapacityOfItsLevel)
{
    const std::pair<const char*, size_t> levels[] = { { "L", 2953 }, { "M", 2331 }, { "Q", 1663 }, { "H", 1273 } };
    QRCodeGenerator generator;
    for (auto [level, capacity] : levels) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(generator.setCorrectionLevel(level));
        EXPECT_EQ(QRCodeGenerator::capacity(level), capacity);
        generator.setMessage(std::string(capacity, '\0'));
        auto image = generator.outputImage();
        ASSERT_TRUE(image) << image.error();
        // Version 40: 177 modules and the margin on both sides.
        EXPECT_EQ(image->width(), 177 + 2 * QRCodeGenerator::marginModules);
        EXPECT_EQ(image->height(), image->width());
        generator.setMessage(std::string(capacity + 1, 'x'));
        auto tooLong = generator.outputImage();
        ASSERT_FALSE(tooLong);
        EXPECT_NE(tooLong.error().find("too long"), std::string::npos) << tooLong.error();
    }

    EXPECT_FALSE(generator.setCorrectionLevel("X"));
    EXPECT_EQ(generator.correctionLevel(), "H");
    generator.setDefaults();
    EXPECT_EQ(generator.correctionLevel(), "M");
    EXPECT_FALSE(generator.outputImage());
    generator.setMessage(std::string());
    EXPECT_FALSE(generator.outputImage());

    // Version 1: 21 modules, black on white, the margin light.
    generator.setMessage("abc");
    auto small = generator.outputImage();
    ASSERT_TRUE(small);
    ASSERT_EQ(small->width(), 21 + 2 * QRCodeGenerator::marginModules);
    std::set<int> values;
    for (size_t i = 0; i < small->pixels().size(); i += 4)
        values.insert(small->pixels()[i]);
    EXPECT_EQ(values, (std::set<int> { 0, 255 }));
    EXPECT_EQ(small->pixel(0, 0)[0], 255);
    EXPECT_EQ(small->pixel(QRCodeGenerator::marginModules, QRCodeGenerator::marginModules)[0], 0); // finder corner
}

// JPEG has no transparency: transparent pixels are stored white, opaque ones as they are.
TEST(JPEGEncoder, LaysTransparentPixelsOverWhite)
{
    Bitmap image(16, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 8; x < 16; ++x) {
            uint8_t* p = image.pixel(x, y);
            p[0] = p[1] = p[2] = 0;
            p[3] = 255;
        }
    }
    auto jpeg = JPEGEncoder::representation(image, 1.0);
    ASSERT_TRUE(jpeg) << jpeg.error();
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    ASSERT_EQ(tjDecompressHeader3(handle, jpeg->data(), jpeg->size(), &width, &height, &subsampling, &colourspace), 0);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 8);
    EXPECT_EQ(subsampling, TJSAMP_444);
    std::vector<uint8_t> grey(16 * 8);
    ASSERT_EQ(tjDecompress2(handle, jpeg->data(), jpeg->size(), grey.data(), 16, 0, 8, TJPF_GRAY, 0), 0);
    tjDestroy(handle);
    EXPECT_GE(grey[0 * 16 + 2], 245);
    EXPECT_LE(grey[4 * 16 + 13], 10);

    EXPECT_FALSE(JPEGEncoder::representation(Bitmap(0, 0), 1.0));
}
