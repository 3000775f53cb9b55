#include "Plugins/crypto/AESUtil.h"

#include "Plugins/crypto/Utf8.h"
#include "platform/foundation/Base64.h"
#include "platform/security/CCCrypt.h"

#include <array>
#include <cstring>
#include <vector>

using namespace platform;

namespace {

constexpr size_t keyBufferSize = kCCKeySizeAES128 + 1;
using KeyBuffer = std::array<uint8_t, keyBufferSize>;

// The key text's UTF-8 bytes and a terminating zero in a zeroed 17-byte buffer. An absent or empty
// key fails, and so does one whose bytes and terminator do not fit: cutting it short would silently
// weaken the key.
std::optional<KeyBuffer> prepareKey(const std::optional<std::string>& key)
{
    if (!key || key->empty() || key->size() + 1 > keyBufferSize)
        return std::nullopt;
    KeyBuffer buffer {};
    std::memcpy(buffer.data(), key->data(), key->size());
    return buffer;
}

std::optional<std::vector<uint8_t>> crypt(CCOperation operation, const KeyBuffer& key, const uint8_t* input, size_t length)
{
    std::vector<uint8_t> output(length + kCCBlockSizeAES128);
    size_t moved = 0;
    CCCryptorStatus status = CCCrypt(operation, kCCAlgorithmAES128, kCCOptionPKCS7Padding | kCCOptionECBMode, key.data(),
                                     kCCKeySizeAES128, nullptr, input, length, output.data(), output.size(), &moved);
    if (status != kCCSuccess)
        return std::nullopt;
    output.resize(moved);
    return output;
}

}

std::optional<std::string> AESUtil::AES128Encrypt(const std::string& text, const std::optional<std::string>& key)
{
    auto keyBuffer = prepareKey(key);
    if (!keyBuffer)
        return std::nullopt;
    auto encrypted = crypt(kCCEncrypt, *keyBuffer, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!encrypted)
        return std::nullopt;
    return Base64::encode(*encrypted);
}

std::optional<std::string> AESUtil::AES128Decrypt(const std::string& text, const std::optional<std::string>& key)
{
    auto keyBuffer = prepareKey(key);
    if (!keyBuffer)
        return std::nullopt;
    std::vector<uint8_t> input = Base64::decode(text).value_or(std::vector<uint8_t>());
    auto decrypted = crypt(kCCDecrypt, *keyBuffer, input.data(), input.size());
    if (!decrypted)
        return std::nullopt;
    return Utf8::text(*decrypted);
}
