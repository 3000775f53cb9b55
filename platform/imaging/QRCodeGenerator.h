#pragma once

#include "platform/foundation/Result.h"
#include "platform/imaging/Bitmap.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The system's QR-code generator (ISO/IEC 18004) on libqrencode. It takes the message as bytes,
// exactly as given (NUL bytes included, all in 8-bit mode), and a correction level, and draws the
// smallest code that holds them: one pixel per module, dark modules black on white, inside a light
// margin of `marginModules` modules. Until a level is set it uses the default level "M".
class QRCodeGenerator {
public:
    static constexpr int marginModules = 4;
    static constexpr const char* defaultCorrectionLevel = "M";

    QRCodeGenerator() = default;

    // Back to no message and the default correction level.
    void setDefaults();
    void setMessage(std::optional<std::string> bytes) { m_message = std::move(bytes); }
    // "L", "M", "Q" or "H"; any other text is refused (false) and changes nothing.
    bool setCorrectionLevel(std::string_view level);

    const std::optional<std::string>& message() const { return m_message; }
    const std::string& correctionLevel() const { return m_level; }

    // The picture of the code. Fails, with one line saying why, when there is no message or an empty
    // one, or when no code can hold the message at this level.
    Result<Bitmap> outputImage() const;

    // The most bytes a code (version 40, 8-bit mode) holds at a correction level; 0 for an unknown level.
    static size_t capacity(std::string_view level);

private:
    std::optional<std::string> m_message;
    std::string m_level { defaultCorrectionLevel };
};

}
