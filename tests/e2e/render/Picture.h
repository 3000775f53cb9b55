/*
 * Loads a screenshot with gdk-pixbuf and gives tests pixel reads, counts of dark pixels, the
 * height of drawn text, and a colour comparison that reports as a gtest assertion. A Picture owns
 * its pixbuf and releases it when destroyed. valid() should be checked first, because width,
 * height and at read the pixbuf directly.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

namespace hybridtest {

struct Rgb {
    int r, g, b;
};

// Reads the screenshot back.
class Picture {
public:
    explicit Picture(const std::filesystem::path& path)
    {
        m_pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    }
    ~Picture()
    {
        if (m_pixbuf)
            g_object_unref(m_pixbuf);
    }
    bool valid() const { return m_pixbuf; }
    int width() const { return gdk_pixbuf_get_width(m_pixbuf); }
    int height() const { return gdk_pixbuf_get_height(m_pixbuf); }
    Rgb at(int x, int y) const
    {
        // The byte offset is row times rowstride plus column times channel count; with 4 channels
        // and a rowstride of 1500, pixel (2, 1) starts at byte 1508. x and y must lie inside the
        // image.
        const guchar* p = gdk_pixbuf_read_pixels(m_pixbuf) + y * gdk_pixbuf_get_rowstride(m_pixbuf) + x * gdk_pixbuf_get_n_channels(m_pixbuf);
        return { p[0], p[1], p[2] };
    }
    int darkPixelsIn(int x0, int y0, int x1, int y1) const
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                Rgb c = at(x, y);
                // A pixel counts as dark when all three channels are below 80.
                n += c.r < 80 && c.g < 80 && c.b < 80;
            }
        return n;
    }
    // How many rows of the area hold at least one dark pixel: the height of the ink.
    int inkRowsIn(int x0, int y0, int x1, int y1) const
    {
        int rows = 0;
        for (int y = y0; y < y1; ++y)
            rows += darkPixelsIn(x0, y, x1, y + 1) > 0;
        return rows;
    }

private:
    GdkPixbuf* m_pixbuf { nullptr };
};

inline bool near(Rgb c, int r, int g, int b)
{
    // Each channel must lie within 23 of the wanted value, so a wanted 128 matches anything from
    // 105 to 151.
    return std::abs(c.r - r) < 24 && std::abs(c.g - g) < 24 && std::abs(c.b - b) < 24;
}

inline testing::AssertionResult colourAt(const Picture& picture, int x, int y, int r, int g, int b)
{
    Rgb c = picture.at(x, y);
    if (near(c, r, g, b))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << c.r << "," << c.g << "," << c.b << ", wanted " << r << "," << g << "," << b;
}

}
