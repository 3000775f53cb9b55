#pragma once

#include "platform/uikit/Image.h"

#include <filesystem>
#include <qrencode.h>
#include <string>
#include <vector>

namespace hybridtest {

// Writes a QR code of `bytes` as a PNG of `scale` pixels per module with a four-module margin, as a
// code printed on paper. Targets that include this link libqrencode and platform_uikit.
inline bool writeQrCode(const std::filesystem::path& path, const std::string& bytes, int scale = 8)
{
    QRcode* code = QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()), 0, QR_ECLEVEL_L);
    if (!code)
        return false;
    const int size = (code->width + 8) * scale;
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 255);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx) {
                    uint8_t* p = rgba.data() + ((static_cast<size_t>(y + 4) * scale + dy) * size + (x + 4) * scale + dx) * 4;
                    p[0] = p[1] = p[2] = 0;
                }
        }
    QRcode_free(code);
    return platform::Image::imageWithRGBA(size, size, rgba)->writePNG(path);
}

}
