#include "platform/capture/VideoFrame.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::shared_ptr<const VideoFrame> VideoFrame::create(int width, int height, std::vector<uint8_t> bgrx, uint64_t number)
{
    if (width <= 0 || height <= 0 || bgrx.size() < static_cast<size_t>(width) * height * 4)
        return nullptr;
    auto frame = std::shared_ptr<VideoFrame>(new VideoFrame(width, height, width * 4, nullptr, {}, number));
    frame->m_owned = std::move(bgrx);
    frame->m_data = frame->m_owned.data();
    return frame;
}

std::shared_ptr<const VideoFrame> VideoFrame::wrap(int width, int height, int stride, const uint8_t* data,
    std::function<void()> release, uint64_t number)
{
    if (width <= 0 || height <= 0 || stride < width * 4 || !data) {
        if (release)
            release();
        return nullptr;
    }
    return std::shared_ptr<VideoFrame>(new VideoFrame(width, height, stride, data, std::move(release), number));
}

VideoFrame::VideoFrame(int width, int height, int stride, const uint8_t* data, std::function<void()> release, uint64_t number)
    : m_width(width)
    , m_height(height)
    , m_stride(stride)
    , m_data(data)
    , m_release(std::move(release))
    , m_number(number)
{
}

VideoFrame::~VideoFrame()
{
    if (m_release)
        m_release();
}

std::vector<uint8_t> VideoFrame::luminance(const Rect& area, int& width, int& height) const
{
    int x0 = std::clamp(static_cast<int>(std::floor(area.minX())), 0, m_width);
    int y0 = std::clamp(static_cast<int>(std::floor(area.minY())), 0, m_height);
    int x1 = std::clamp(static_cast<int>(std::ceil(area.maxX())), x0, m_width);
    int y1 = std::clamp(static_cast<int>(std::ceil(area.maxY())), y0, m_height);
    width = x1 - x0;
    height = y1 - y0;
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = m_data + static_cast<size_t>(y0 + y) * m_stride + static_cast<size_t>(x0) * 4;
        uint8_t* out = grey.data() + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x, in += 4) {
            // ITU-R BT.601 weights in fixed point (they add up to 256).
            out[x] = static_cast<uint8_t>((29 * in[0] + 150 * in[1] + 77 * in[2]) >> 8);
        }
    }
    return grey;
}

}
