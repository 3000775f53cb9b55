#pragma once

#include "platform/uikit/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// One picture of a camera: 32-bit BGRx pixels (blue, green, red, one unused byte), row after row,
// `stride` bytes apart. Immutable once made and shared by whoever needs it (the preview, detection);
// the pixels are released when the last holder lets go, on whatever thread that is.
class VideoFrame {
public:
    // Takes the pixels over (`bgrx` holds height rows of width * 4 bytes).
    static std::shared_ptr<const VideoFrame> create(int width, int height, std::vector<uint8_t> bgrx, uint64_t number = 0);
    // Wraps pixels owned elsewhere; `release` runs once when the frame goes.
    static std::shared_ptr<const VideoFrame> wrap(int width, int height, int stride, const uint8_t* data,
        std::function<void()> release, uint64_t number = 0);
    ~VideoFrame();
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    Size size() const { return { static_cast<double>(m_width), static_cast<double>(m_height) }; }
    int stride() const { return m_stride; }
    const uint8_t* data() const { return m_data; }
    // The frame's number in its session, counted from 1.
    uint64_t number() const { return m_number; }

private:
    VideoFrame(int width, int height, int stride, const uint8_t* data, std::function<void()> release, uint64_t number);

    int m_width;
    int m_height;
    int m_stride;
    const uint8_t* m_data;
    std::function<void()> m_release;
    std::vector<uint8_t> m_owned;
    uint64_t m_number;
};

}
