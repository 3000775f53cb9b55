/*
 * Makes frames either from a vector that the frame takes over or around memory owned elsewhere. It
 * returns null for sizes that cannot describe the given pixels.
 */
#include "platform/capture/VideoFrame.h"

namespace platform {

std::shared_ptr<const VideoFrame> VideoFrame::create(int width, int height, std::vector<uint8_t> bgrx, uint64_t number)
{
    if (width <= 0 || height <= 0 || bgrx.size() < static_cast<size_t>(width) * height * 4)
        return nullptr;
    auto frame = std::shared_ptr<VideoFrame>(new VideoFrame(width, height, width * 4, nullptr, {}, number));
    frame->m_owned = std::move(bgrx);
    // The data pointer is taken only after the vector has been moved into the frame, so it points
    // into storage the frame itself holds and never resizes.
    frame->m_data = frame->m_owned.data();
    return frame;
}

std::shared_ptr<const VideoFrame> VideoFrame::wrap(int width, int height, int stride, const uint8_t* data,
    std::function<void()> release, uint64_t number)
{
    if (width <= 0 || height <= 0 || stride < width * 4 || !data) {
        // On refusal `release` runs at once, so the caller's buffer is still handed back even
        // though no frame was made.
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

}
