/*
 * Builds QR-code pictures with libqrencode. The correction level is kept as a name and checked
 * against a table holding each level's library value and version 40 byte capacity. outputImage
 * looks the level up again, checks the message length, encodes in 8-bit mode and paints one opaque
 * pixel per module inside a light margin.
 */
#include "platform/imaging/QRCodeGenerator.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <qrencode.h>

namespace platform {

namespace {

struct Level {
    const char* name;
    QRecLevel value;
    size_t capacity;
};

// Byte-mode capacity of a version 40 symbol at each level (ISO/IEC 18004, table 7).
constexpr Level levels[] = {
    { "L", QR_ECLEVEL_L, 2953 },
    { "M", QR_ECLEVEL_M, 2331 },
    { "Q", QR_ECLEVEL_Q, 1663 },
    { "H", QR_ECLEVEL_H, 1273 },
};

const Level* findLevel(std::string_view name)
{
    for (const auto& level : levels) {
        if (name == level.name)
            return &level;
    }
    return nullptr;
}

struct QRcodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}

void QRCodeGenerator::setDefaults()
{
    m_message.reset();
    m_level = defaultCorrectionLevel;
}

bool QRCodeGenerator::setCorrectionLevel(std::string_view level)
{
    // Only names in the table are ever stored, which lets outputImage dereference findLevel
    // without a check.
    if (!findLevel(level))
        return false;
    m_level = level;
    return true;
}

size_t QRCodeGenerator::capacity(std::string_view level)
{
    auto found = findLevel(level);
    return found ? found->capacity : 0;
}

Result<Bitmap> QRCodeGenerator::outputImage() const
{
    using R = Result<Bitmap>;
    if (!m_message || m_message->empty())
        return R::failure("there is no text to encode");
    const Level& level = *findLevel(m_level);
    // Checked first so the failure can give byte counts; for example, 2400 bytes fail at M but fit
    // at L.
    if (m_message->size() > level.capacity) {
        return R::failure("the text is too long: " + std::to_string(m_message->size()) + " bytes, at most "
            + std::to_string(level.capacity) + " fit at correction level " + level.name);
    }

    // Cleared so a failed encode can be told apart by errno: ERANGE is reported as too long, and a
    // zero errno is reported as EINVAL.
    errno = 0;
    // Version 0 lets the library pick the smallest version that holds the data.
    std::unique_ptr<QRcode, QRcodeFree> code(QRcode_encodeData(static_cast<int>(m_message->size()),
        reinterpret_cast<const unsigned char*>(m_message->data()), 0, level.value));
    if (!code) {
        if (errno == ERANGE)
            return R::failure("the text is too long for correction level " + std::string(level.name));
        return R::failure(std::string("the QR code could not be made: ") + std::strerror(errno ? errno : EINVAL));
    }

    const int modules = code->width;
    // For example, a 21-module symbol with a margin of 4 gives a 29-pixel square.
    const int side = modules + 2 * marginModules;
    Bitmap image(side, side);
    uint8_t* out = image.pixel(0, 0);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x, out += 4) {
            // Pixels in the margin fall outside 0..modules−1 and therefore stay light.
            const int mx = x - marginModules;
            const int my = y - marginModules;
            // Bit 0 of each symbol byte is the module's colour: 1 dark, 0 light.
            const bool dark = mx >= 0 && my >= 0 && mx < modules && my < modules
                && (code->data[static_cast<size_t>(my) * modules + mx] & 1);
            const uint8_t value = dark ? 0 : 255;
            out[0] = out[1] = out[2] = value;
            out[3] = 255;
        }
    }
    return image;
}

}
