#pragma once

#include <optional>
#include <string>

// AES-128 in ECB mode with PKCS#7 padding under a key text: the key is the text's UTF-8 bytes padded
// with zero bytes to 16. Cipher text travels as Base64. Class operations only; absent on failure.
class AESUtil {
public:
    // Plain text (UTF-8) → Base64 cipher text.
    static std::optional<std::string> AES128Encrypt(const std::string& text, const std::optional<std::string>& key);
    // Base64 cipher text (characters outside the alphabet skipped) → plain text, absent when the
    // result is not UTF-8.
    static std::optional<std::string> AES128Decrypt(const std::string& text, const std::optional<std::string>& key);
};
