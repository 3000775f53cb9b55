/*
 * Judges pictures by the pixel size their header claims. read gives checkSize to the image loader
 * as its size check, and checkEncoded reads only the header of bytes already in memory.
 */
#include "platform/capture/CameraPicture.h"

namespace platform {

Status CameraPicture::checkSize(Image::PixelSize size, const std::string& source)
{
    // The 64-bit product cannot overflow. 4096 × 4096 = 16,777,216 passes, 4097 × 4096 fails, and
    // a zero or negative side fails.
    if (size.width > 0 && size.height > 0 && int64_t { size.width } * size.height <= MaxPixels)
        return Status::success();
    return Status::failure("the picture " + source + " is " + std::to_string(size.width) + " × " + std::to_string(size.height)
        + " pixels; a camera picture has at most " + std::to_string(MaxPixels) + " (" + std::to_string(MaxSquareSide) + " × " + std::to_string(MaxSquareSide) + ")");
}

Result<std::shared_ptr<Image>> CameraPicture::read(const std::filesystem::path& path)
{
    return Image::imageWithContentsOfFile(path, [&](Image::PixelSize size) { return checkSize(size, path.string()); });
}

Status CameraPicture::checkEncoded(const uint8_t* data, size_t size, const std::string& source)
{
    auto header = Image::pixelSizeOfData(data, size);
    // When no size can be read from the header, the bytes pass.
    return header ? checkSize(*header, source) : Status::success();
}

}
