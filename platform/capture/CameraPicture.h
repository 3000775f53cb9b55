#pragma once

#include "platform/foundation/Result.h"
#include "platform/uikit/Image.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

// A picture that a camera shows: a file camera's still, a frame of its sequence, or what `devicectl
// camera show` holds up. A camera never delivers more than a few megapixels, while a small compressed
// file can claim gigabytes; so a picture is judged by the size its header claims, before any pixel
// is decoded, and a larger one is refused with one line naming it.
class CameraPicture {
public:
    // As many pixels as a square of this side (16.7 megapixels).
    static constexpr int MaxSquareSide = 4096;
    static constexpr int64_t MaxPixels = int64_t { MaxSquareSide } * MaxSquareSide;

    // Reads a PNG or JPEG file. Any thread.
    static Result<std::shared_ptr<Image>> read(const std::filesystem::path& path);
    // Checks the header of an encoded picture from `source` (a frame of a sequence on its way to the
    // decoder); bytes that no decoder knows pass, for the decoder to refuse.
    static Status checkEncoded(const uint8_t* data, size_t size, const std::string& source);
    static Status checkSize(Image::PixelSize size, const std::string& source);
};

}
