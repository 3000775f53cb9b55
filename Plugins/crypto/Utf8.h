#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Reading bytes as UTF-8 text, as the crypto classes hand decrypted bytes to the page.
class Utf8 {
public:
    // True for well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF). The
    // character U+0000 is allowed.
    static bool isValid(std::span<const uint8_t> bytes);
    // The bytes as text, or absent when they are not well-formed UTF-8.
    static std::optional<std::string> text(std::span<const uint8_t> bytes);
};
