#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Base64 of RFC 4648: the standard alphabet, "=" padding, no line breaks.
class Base64 {
public:
    static std::string encode(std::span<const uint8_t> bytes);
    static std::string encode(std::string_view bytes);

    // Skips every character outside the alphabet (line breaks, blanks, "-", ...) and decodes the rest.
    // Absent when what remains is not whole Base64 (a single dangling character, or data after "=").
    static std::optional<std::vector<uint8_t>> decode(std::string_view text);
};

}
