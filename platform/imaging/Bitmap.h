#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// A picture in memory: width × height pixels of 8-bit red, green, blue and alpha (not premultiplied),
// row after row with no padding. A new bitmap is fully transparent.
class Bitmap {
public:
    Bitmap(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool isEmpty() const { return m_width == 0 || m_height == 0; }

    const uint8_t* pixel(int x, int y) const { return m_pixels.data() + (static_cast<size_t>(y) * m_width + x) * 4; }
    uint8_t* pixel(int x, int y) { return m_pixels.data() + (static_cast<size_t>(y) * m_width + x) * 4; }
    const std::vector<uint8_t>& pixels() const { return m_pixels; }
    // True when no pixel is even partly transparent.
    bool isOpaque() const;

private:
    int m_width;
    int m_height;
    std::vector<uint8_t> m_pixels;
};

}
