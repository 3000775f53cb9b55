/*
 * Renders labels, image views and an activity indicator into Cairo image surfaces and inspects the
 * pixels, and checks image loading, the image cache and the failure paths. Canvas paints a white
 * ARGB surface the size of the view's bounds and lets the view draw on it, so any pixel that is
 * not pure white was drawn by the view. Pixel checks compare only the RGB part and ignore alpha.
 */
#include "platform/uikit/ActivityIndicator.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "tests/support/TempDir.h"

#include <cairo.h>
#include <fstream>
#include <gtest/gtest.h>

using namespace platform;

// Fontconfig keeps its font cache (loaded through Pango) until the process ends; under the leak
// checker of sanitizer builds that cache is not a leak of ours.
extern "C" const char* __lsan_default_suppressions()
{
    // Each line names one leak pattern to ignore; here, any leak reported inside the fontconfig
    // library.
    return "leak:libfontconfig.so\n";
}

namespace {

// A white canvas of the view's size with the view drawn on it.
struct Canvas {
    // Created in the constructor and destroyed with the Canvas.
    cairo_surface_t* surface;
    explicit Canvas(const View& view)
    {
        // Bounds are truncated to whole pixels.
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(view.bounds().width()), static_cast<int>(view.bounds().height()));
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // The view draws over the white already painted, so anything it blends shows up as a
        // colour other than white.
        view.draw(cr);
        cairo_destroy(cr);
        // Flushing completes pending drawing before the pixel memory is read directly.
        cairo_surface_flush(surface);
    }
    ~Canvas() { cairo_surface_destroy(surface); }
    uint32_t pixel(int x, int y) const
    {
        // Rows lie stride bytes apart, which can exceed width x 4, so each row's start comes from
        // the stride; an ARGB32 pixel is one native-endian 32-bit word.
        auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface));
        // Masking drops the alpha byte and leaves 0xRRGGBB.
        return row[x] & 0xffffff;
    }
    int count(uint32_t rgb) const
    {
        // Only exact matches count, so antialiased edge pixels of a near colour are left out.
        int n = 0;
        for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
            for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
                n += pixel(x, y) == rgb;
        return n;
    }
    int countNonWhite() const
    {
        int n = 0;
        for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
            for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
                n += pixel(x, y) != 0xffffff;
        return n;
    }
};

}

TEST(Drawing, LabelDrawsItsTextInItsColourAndNothingWhenEmpty)
{
    auto label = Label::create({ 0, 0, 200, 30 });
    label->setTextColor(Color::rgba(1, 0, 0));
    label->setFont(Font::boldSystemFontOfSize(20));
    // A label with no text draws nothing.
    EXPECT_EQ(Canvas(*label).countNonWhite(), 0);
    label->setText("扫描二维码 Hello");
    // The text mixes CJK and Latin characters; more than 20 pure-red pixels show that it was drawn
    // in the text colour.
    EXPECT_GT(Canvas(*label).count(0xff0000), 20);

    // Centred text leaves both sides blank.
    label->setText("i");
    label->setTextAlignment(TextAlignment::Center);
    Canvas centred(*label);
    // On every row, columns 2 and 197, near each edge of the 200-pixel width, stay white around
    // the single narrow centred glyph.
    for (int y = 0; y < 30; ++y) {
        EXPECT_EQ(centred.pixel(2, y), 0xffffffu);
        EXPECT_EQ(centred.pixel(197, y), 0xffffffu);
    }
    EXPECT_GT(centred.countNonWhite(), 0);
}

TEST(Drawing, ImagesLoadFromFilesAndStretchOverTheirFrame)
{
    hybridtest::TempDir dir;
    // A 2 x 1 picture: a red and a blue pixel.
    auto image = Image::imageWithRGBA(2, 1, { 255, 0, 0, 255, 0, 0, 255, 255 });
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->writePNG(dir / "pair.png"));

    auto loaded = Image::imageWithContentsOfFile(dir / "pair.png");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->size(), (Size { 2, 1 }));
    // The PNG round trip keeps the exact bytes.
    EXPECT_EQ(loaded->rgbaPixels(), (std::vector<uint8_t> { 255, 0, 0, 255, 0, 0, 255, 255 }));
    // The cache answers the same picture for the same path.
    EXPECT_EQ(Image::imageNamed((dir / "pair.png").string()), Image::imageNamed((dir / "pair.png").string()));

    auto view = ImageView::create(loaded);
    // An image view takes the image's size as its frame.
    EXPECT_EQ(view->frame(), Rect(0, 0, 2, 1));
    view->setFrame({ 0, 0, 40, 20 });
    Canvas canvas(*view);
    // Stretched to 40 x 20, each source pixel covers 20 columns: x = 2 lies in the red half and x
    // = 37 in the blue half, away from the middle where the two may blend.
    EXPECT_EQ(canvas.pixel(2, 10), 0xff0000u);
    EXPECT_EQ(canvas.pixel(37, 10), 0x0000ffu);
    // Image views do not take touches.
    EXPECT_FALSE(view->isUserInteractionEnabled());
}

TEST(Drawing, UnreadablePicturesAreAbsentNotFatal)
{
    hybridtest::TempDir dir;
    std::ofstream(dir / "broken.png") << "not a picture";
    // Unreadable data, a missing file, and 3 bytes where 4 x 4 x 4 = 64 are needed all give null
    // rather than an error.
    EXPECT_EQ(Image::imageWithContentsOfFile(dir / "broken.png"), nullptr);
    EXPECT_EQ(Image::imageWithContentsOfFile(dir / "missing.png"), nullptr);
    EXPECT_EQ(Image::imageNamed((dir / "missing.png").string()), nullptr);
    EXPECT_EQ(Image::imageWithRGBA(4, 4, { 1, 2, 3 }), nullptr);
    // An image view with no image draws nothing.
    auto view = ImageView::create(std::shared_ptr<Image>());
    view->setFrame({ 0, 0, 10, 10 });
    EXPECT_EQ(Canvas(*view).countNonWhite(), 0);
}

TEST(Drawing, AnIndicatorIsHiddenWhileStoppedWhenItHidesThen)
{
    auto spinner = ActivityIndicator::create(ActivityIndicatorStyle::Gray);
    // The indicator sizes itself to 20 x 20 and starts hidden because it is stopped.
    EXPECT_EQ(spinner->frame().size, (Size { 20, 20 }));
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_TRUE(spinner->isAnimating());
    // While animating it is shown and draws something.
    EXPECT_GT(Canvas(*spinner).countNonWhite(), 0);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    spinner->setHidesWhenStopped(false);
    // With hidesWhenStopped off, the stopped indicator is shown again.
    EXPECT_FALSE(spinner->isHidden());
}
