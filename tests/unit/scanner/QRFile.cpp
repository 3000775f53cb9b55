// Loads a JPEG as 8-bit grey pixels through libjpeg-turbo, then asks ZXing for a QR code in it. If
// that direct read finds nothing, the fallback treats the picture as a stretched whole code: it
// tries each QR version from small to large, samples one pixel per module, thresholds it and
// redraws a clean square for ZXing. The picture is returned whether or not a code was read.
#define ZX_USE_UTF8 1
#include "QRFile.h"

#include <ZXing/ReadBarcode.h>
#include <algorithm>
#include <fstream>
#include <turbojpeg.h>

namespace scannertest {

namespace {

// ZXing is limited to QR codes and given a luminance buffer whose rows are exactly `width` bytes
// apart.
ZXing::Result read(const uint8_t* grey, int width, int height)
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    return ZXing::ReadBarcode({ grey, width, height, ZXing::ImageFormat::Lum }, hints);
}

ZXing::Result readAtModuleCentres(const DecodedPicture& picture, int marginModules)
{
    constexpr int moduleSide = 4;
    for (int version = 1; version <= 40; ++version) {
        // QR side in modules plus the margin on both sides: version 1 with a margin of 4 gives 21
        // + 8 = 29.
        const int modules = 17 + 4 * version + 2 * marginModules;
        // The middle pixel of the run of pixels that each module was stretched to: pixel x shows
        // module (2x + 1) * modules / (2 * side), as the enlargement drew it.
        auto centres = [&](int pixels) {
            std::vector<int> first(modules, -1), last(modules, -1);
            for (int x = 0; x < pixels; ++x) {
                // Integer division maps pixel x to a module k in 0..modules-1, with 64-bit
                // products; for 300 pixels and 29 modules, x = 10 gives 21 * 29 / 600 = 1.
                const int k = static_cast<int>((2LL * x + 1) * modules / (2LL * pixels));
                if (first[k] < 0)
                    first[k] = x;
                last[k] = x;
            }
            std::vector<int> middle(modules);
            for (int k = 0; k < modules; ++k)
                middle[k] = first[k] < 0 ? 0 : (first[k] + last[k]) / 2;
            return middle;
        };
        // Once a version needs more modules than the shorter side has pixels, no larger version
        // can fit either.
        if (modules > std::min(picture.width, picture.height))
            break;
        const auto columns = centres(picture.width);
        const auto rows = centres(picture.height);
        const int side = modules * moduleSide;
        std::vector<uint8_t> redrawn(static_cast<size_t>(side) * side);
        for (int my = 0; my < modules; ++my) {
            const int py = rows[my];
            for (int mx = 0; mx < modules; ++mx) {
                // Each module counts as dark below 128 and light otherwise.
                const uint8_t value = picture.grey[static_cast<size_t>(py) * picture.width + columns[mx]] < 128 ? 0 : 255;
                for (int y = 0; y < moduleSide; ++y)
                    std::fill_n(redrawn.begin() + (my * moduleSide + y) * side + mx * moduleSide, moduleSide, value);
            }
        }
        auto result = read(redrawn.data(), side, side);
        if (result.isValid())
            return result;
    }
    return {};
}

}

std::optional<DecodedPicture> decodeJPEGFile(const std::filesystem::path& path, int marginModules)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<unsigned char> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tjhandle handle = tjInitDecompress();
    DecodedPicture picture;
    int subsampling = 0, colourspace = 0;
    bool ok = tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &picture.width, &picture.height, &subsampling, &colourspace) == 0;
    if (ok) {
        picture.grey.resize(static_cast<size_t>(picture.width) * picture.height);
        ok = tjDecompress2(handle, jpeg.data(), jpeg.size(), picture.grey.data(), picture.width, 0, picture.height, TJPF_GRAY, 0) == 0;
    }
    // The handle is freed on both the success and the failure path, before either return.
    tjDestroy(handle);
    if (!ok)
        return std::nullopt;

    auto result = read(picture.grey.data(), picture.width, picture.height);
    if (!result.isValid()) {
        result = readAtModuleCentres(picture, marginModules);
        picture.readAtModuleCentres = result.isValid();
    }
    if (result.isValid()) {
        const auto& bytes = result.bytes();
        picture.bytes = std::string(bytes.begin(), bytes.end());
        picture.ecLevel = result.ecLevel();
    }
    return picture;
}

}
