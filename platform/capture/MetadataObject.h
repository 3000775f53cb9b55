#pragma once

#include "platform/uikit/Geometry.h"

#include <optional>
#include <string>

namespace platform {

// The type of QR codes.
inline constexpr const char* MetadataObjectTypeQRCode = "org.iso.QRCode";

// A machine-readable code that the metadata output found in a frame.
class MetadataObject {
public:
    MetadataObject(std::string type, std::optional<std::string> stringValue, Rect bounds)
        : m_type(std::move(type))
        , m_stringValue(std::move(stringValue))
        , m_bounds(bounds)
    {
    }

    const std::string& type() const { return m_type; }
    // The payload as text; absent when the payload is not text.
    const std::optional<std::string>& stringValue() const { return m_stringValue; }
    // Where the code lies, normalised to the frame (0...1).
    const Rect& bounds() const { return m_bounds; }

private:
    std::string m_type;
    std::optional<std::string> m_stringValue;
    Rect m_bounds;
};

}
