#pragma once

#include "platform/foundation/Result.h"
#include "platform/imaging/Bitmap.h"

#include <cstdint>
#include <vector>

namespace platform {

// JPEG encoding of a picture on libjpeg-turbo (colour, no chroma subsampling). JPEG has no
// transparency: a picture that is not opaque is laid over white first.
class JPEGEncoder {
public:
    // `quality` from 0.0 (smallest file) to 1.0 (best picture). Fails with one line saying why.
    static Result<std::vector<uint8_t>> representation(const Bitmap& image, double quality);
};

}
