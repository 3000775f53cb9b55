/*
 * Allocates zeroed RGBA storage and reads alpha; negative sizes become 0, which gives an empty
 * bitmap.
 */
#include "platform/imaging/Bitmap.h"

#include <algorithm>

namespace platform {

Bitmap::Bitmap(int width, int height)
    : m_width(std::max(width, 0))
    , m_height(std::max(height, 0))
    , m_pixels(static_cast<size_t>(m_width) * m_height * 4, 0)
{
}

bool Bitmap::isOpaque() const
{
    // Visits only the alpha bytes; an empty bitmap counts as opaque.
    for (size_t i = 3; i < m_pixels.size(); i += 4) {
        if (m_pixels[i] != 255)
            return false;
    }
    return true;
}

}
