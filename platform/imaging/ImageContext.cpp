/*
 * Renders pictures into an owned bitmap. drawImage clips the target rectangle to the bitmap, maps
 * each remaining target column and row to a source index by nearest neighbour, and then blends
 * each sampled source pixel over the pixel already there. Column indices are computed once and
 * reused for every row.
 */
#include "platform/imaging/ImageContext.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

// The source index under the centre of each of `count` target pixels that start at `origin`; the
// arithmetic is exact (integers), so pixel centres never round the wrong way.
std::vector<int> nearestIndices(int first, int last, int origin, int count, int sourceCount)
{
    std::vector<int> indices;
    indices.reserve(static_cast<size_t>(std::max(last - first, 0)));
    for (int target = first; target < last; ++target) {
        // Source index = floor((2·(target−origin)+1)·sourceCount / (2·count)), the pixel centre
        // scaled. For example, 4 targets over 2 source pixels give 0, 0, 1, 1. The 64-bit
        // arithmetic keeps the products from overflowing int.
        const long long numerator = (2LL * (target - origin) + 1) * sourceCount;
        indices.push_back(static_cast<int>(numerator / (2LL * count)));
    }
    return indices;
}

void blendOver(uint8_t* destination, const uint8_t* source)
{
    const unsigned alpha = source[3];
    // A fully opaque source is copied and a fully transparent one leaves the destination as it is,
    // both without division.
    if (alpha == 255) {
        std::copy(source, source + 4, destination);
        return;
    }
    if (alpha == 0)
        return;
    // Destination alpha weighted by what the source lets through: source alpha 128 over an opaque
    // pixel gives below 127 and outAlpha 255. outAlpha is at least alpha, which is above 0 here,
    // so the division is defined.
    const unsigned below = destination[3] * (255 - alpha) / 255;
    const unsigned outAlpha = alpha + below;
    for (int c = 0; c < 3; ++c)
        destination[c] = static_cast<uint8_t>((source[c] * alpha + destination[c] * below) / outAlpha);
    destination[3] = static_cast<uint8_t>(outAlpha);
}

}

ImageContext::ImageContext(int width, int height)
    : m_bitmap(width, height)
{
}

void ImageContext::drawImage(const Bitmap& image, int x, int y, int width, int height)
{
    if (image.isEmpty() || width <= 0 || height <= 0)
        return;
    // Clips to the bitmap; the sums go through long long so x + width cannot overflow int.
    const int left = std::max(x, 0);
    const int top = std::max(y, 0);
    const int right = static_cast<int>(std::min<long long>(static_cast<long long>(x) + width, m_bitmap.width()));
    const int bottom = static_cast<int>(std::min<long long>(static_cast<long long>(y) + height, m_bitmap.height()));
    if (left >= right || top >= bottom)
        return;
    // The unclipped corner stays the origin, so a picture partly off the bitmap samples the same
    // source pixels it would if drawn whole.
    const auto columns = nearestIndices(left, right, x, width, image.width());
    const auto rows = nearestIndices(top, bottom, y, height, image.height());
    for (int row = top; row < bottom; ++row) {
        const int sourceRow = rows[row - top];
        uint8_t* out = m_bitmap.pixel(left, row);
        for (int column : columns) {
            blendOver(out, image.pixel(column, sourceRow));
            out += 4;
        }
    }
}

}
