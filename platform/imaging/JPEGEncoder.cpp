/*
 * Encodes a bitmap as JPEG with libjpeg-turbo. Empty pictures fail, and a picture with any
 * transparency is first flattened over white into a copy. The RGBA pixels are then compressed at
 * 4:4:4 into a buffer sized for the worst case. Each failure is one line starting "JPEG
 * encoding:".
 */
#include "platform/imaging/JPEGEncoder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <turbojpeg.h>

namespace platform {

namespace {

struct HandleFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};

Bitmap overWhite(const Bitmap& image)
{
    Bitmap flat(image.width(), image.height());
    const uint8_t* in = image.pixels().data();
    uint8_t* out = flat.pixel(0, 0);
    const size_t count = static_cast<size_t>(image.width()) * image.height();
    for (size_t i = 0; i < count; ++i, in += 4, out += 4) {
        const unsigned alpha = in[3];
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<uint8_t>((in[c] * alpha + 255 * (255 - alpha) + 127) / 255);
        out[3] = 255;
    }
    return flat;
}

}

Result<std::vector<uint8_t>> JPEGEncoder::representation(const Bitmap& image, double quality)
{
    using R = Result<std::vector<uint8_t>>;
    if (image.isEmpty())
        return R::failure("JPEG encoding: the picture is empty");
    std::unique_ptr<void, HandleFree> handle(tjInitCompress());
    if (!handle)
        return R::failure(std::string("JPEG encoding: ") + tjGetErrorStr2(nullptr));

    const Bitmap* source = &image;
    std::optional<Bitmap> flat;
    if (!image.isOpaque())
        source = &flat.emplace(overWhite(image));

    // For example, 0.5 becomes 50, and 0.0 rounds to 0 and is raised to 1.
    const int jpegQuality = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    unsigned long size = tjBufSize(image.width(), image.height(), TJSAMP_444);
    std::vector<uint8_t> bytes(size);
    unsigned char* buffer = bytes.data();
    // NOREALLOC makes the library write into bytes, which tjBufSize made large enough. Pitch 0
    // means rows of width × 4 bytes, and size comes back as the real length.
    if (tjCompress2(handle.get(), source->pixels().data(), image.width(), 0, image.height(), TJPF_RGBA, &buffer, &size,
            TJSAMP_444, jpegQuality, TJFLAG_NOREALLOC | TJFLAG_ACCURATEDCT)
        != 0)
        return R::failure(std::string("JPEG encoding: ") + tjGetErrorStr2(handle.get()));
    bytes.resize(size);
    return bytes;
}

}
