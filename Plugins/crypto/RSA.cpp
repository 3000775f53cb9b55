#include "Plugins/crypto/RSA.h"

#include "Plugins/crypto/Utf8.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Log.h"
#include "platform/security/Keychain.h"
#include "platform/security/SecItem.h"

#include <algorithm>
#include <array>
#include <string_view>

using platform::SecDictionary;
using platform::SecKeyRef;

namespace {

using Data = RSA::Data;

constexpr std::string_view rsaPrivateBegin = "-----BEGIN RSA PRIVATE KEY-----";
constexpr std::string_view rsaPrivateEnd = "-----END RSA PRIVATE KEY-----";
constexpr std::string_view privateBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view privateEnd = "-----END PRIVATE KEY-----";
constexpr std::string_view publicBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view publicEnd = "-----END PUBLIC KEY-----";

constexpr std::array<uint8_t, 15> rsaEncryptionIdentifier = {
    0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00,
};

// The DER between the boundaries when both stand in order, else of the whole text; every carriage
// return, line feed, tab and blank removed first, other stray characters skipped by the decoder.
std::optional<Data> pemBody(const std::string& key, std::string_view begin, std::string_view end)
{
    std::string body = key;
    const size_t beginAt = key.find(begin);
    const size_t endAt = key.find(end);
    if (beginAt != std::string::npos && endAt != std::string::npos && endAt >= beginAt + begin.size())
        body = key.substr(beginAt + begin.size(), endAt - beginAt - begin.size());
    for (char removed : { '\r', '\n', '\t', ' ' })
        body.erase(std::remove(body.begin(), body.end(), removed), body.end());
    return platform::Base64::decode(body);
}

platform::SecValue tagValue(std::string_view tag)
{
    return Data(tag.begin(), tag.end());
}

// The caller still sees only an absent result; the log says why, once per failed import.
void logKeychainFailure(const char* step, std::string_view tag, platform::OSStatus status)
{
    std::string reason = platform::Keychain::lastFailure();
    platform::Log::line(std::string("RSA: the key chain could not ") + step + " the key " + std::string(tag) + " (status " + std::to_string(status)
        + (reason.empty() ? std::string(")") : "): " + reason));
}

// Writes the key item under `tag` anew and looks it up again as a key reference.
SecKeyRef importKey(const Data& pkcs1, std::string_view tag, std::string_view keyClass)
{
    using namespace platform;
    SecDictionary item {
        { std::string(kSecClass), std::string(kSecClassKey) },
        { std::string(kSecAttrKeyType), std::string(kSecAttrKeyTypeRSA) },
        { std::string(kSecAttrApplicationTag), tagValue(tag) },
    };
    SecItemDelete(item);

    item[std::string(kSecValueData)] = pkcs1;
    item[std::string(kSecAttrKeyClass)] = std::string(keyClass);
    item[std::string(kSecReturnPersistentRef)] = true;
    SecItemResult added;
    OSStatus status = SecItemAdd(item, &added);
    added = {}; // the persistent reference is not needed
    if (status != errSecSuccess && status != errSecDuplicateItem) {
        logKeychainFailure("store", tag, status);
        return nullptr;
    }

    item.erase(item.find(kSecValueData));
    item.erase(item.find(kSecReturnPersistentRef));
    item[std::string(kSecReturnRef)] = true;
    SecItemResult found;
    if (status = SecItemCopyMatching(item, &found); status != errSecSuccess) {
        logKeychainFailure("find", tag, status);
        return nullptr;
    }
    return std::move(found.key);
}

std::optional<std::string> textOf(const std::optional<Data>& bytes)
{
    if (!bytes)
        return std::nullopt;
    return Utf8::text(*bytes);
}

std::optional<Data> bytesOf(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return Data(text->begin(), text->end());
}

}

std::optional<std::string> RSA::decryptStringPrivateKey(const std::optional<std::string>& text,
                                                        const std::optional<std::string>& privateKey)
{
    if (!text)
        return std::nullopt;
    return textOf(decryptDataPrivateKey(platform::Base64::decode(*text), privateKey));
}

std::optional<Data> RSA::decryptDataPrivateKey(const std::optional<Data>& data, const std::optional<std::string>& privateKey)
{
    if (!data || !privateKey)
        return std::nullopt;
    SecKeyRef key = addPrivateKey(*privateKey);
    if (!key)
        return std::nullopt;
    return decryptDataWithKeyRef(*data, std::move(key));
}

std::optional<Data> RSA::privateKeyData(const std::string& key)
{
    const bool pkcs1 = key.find(rsaPrivateBegin) != std::string::npos;
    auto der = pemBody(key, pkcs1 ? rsaPrivateBegin : privateBegin, pkcs1 ? rsaPrivateEnd : privateEnd);
    // A PKCS#1 text goes through the PKCS#8 strip as well; it passes only by chance.
    return stripPrivateKeyHeader(der);
}

std::optional<Data> RSA::publicKeyData(const std::string& key)
{
    return stripPublicKeyHeader(pemBody(key, publicBegin, publicEnd));
}

SecKeyRef RSA::addPrivateKey(const std::string& key)
{
    auto stripped = privateKeyData(key);
    if (!stripped)
        return nullptr;
    return importKey(*stripped, privateKeyTag, platform::kSecAttrKeyClassPrivate);
}

SecKeyRef RSA::addPublicKey(const std::string& key)
{
    auto stripped = publicKeyData(key);
    if (!stripped)
        return nullptr;
    return importKey(*stripped, publicKeyTag, platform::kSecAttrKeyClassPublic);
}

std::optional<Data> RSA::stripPrivateKeyHeader(const std::optional<Data>& data)
{
    if (!data || data->size() < 24)
        return std::nullopt;
    const Data& d = *data;
    // PrivateKeyInfo with a two-byte outer length, version 0 and the rsaEncryption identifier puts the
    // privateKey OCTET STRING at offset 22; those bytes are not checked.
    if (d[22] != 0x04)
        return std::nullopt;
    const uint8_t lengthByte = d[23];
    size_t start = 24;
    size_t length = lengthByte;
    if (lengthByte & 0x80) {
        const size_t count = lengthByte & 0x7F;
        if (24 + count > d.size())
            return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < count; ++i)
            value = (value << 8) + d[24 + i];
        length = value;
        start = 24 + count;
    }
    if (length > d.size() - start)
        return std::nullopt;
    return Data(d.begin() + static_cast<ptrdiff_t>(start), d.begin() + static_cast<ptrdiff_t>(start + length));
}

std::optional<Data> RSA::stripPublicKeyHeader(const std::optional<Data>& data)
{
    if (!data || data->empty())
        return std::nullopt;
    const Data& d = *data;
    const size_t n = d.size();
    if (d[0] != 0x30 || n < 2)
        return std::nullopt;
    size_t i = d[1] > 0x80 ? 2 + (d[1] - 0x80) : 2;
    if (i + 15 > n || !std::equal(rsaEncryptionIdentifier.begin(), rsaEncryptionIdentifier.end(), d.begin() + static_cast<ptrdiff_t>(i)))
        return std::nullopt;
    if (i + 16 >= n || d[i + 15] != 0x03)
        return std::nullopt;
    const size_t j = d[i + 16] < 0x81 ? i + 17 : i + 17 + (d[i + 16] - 0x80);
    if (j >= n || d[j] != 0x00)
        return std::nullopt;
    return Data(d.begin() + static_cast<ptrdiff_t>(j + 1), d.end());
}

std::optional<Data> RSA::decryptDataWithKeyRef(const Data& data, SecKeyRef keyRef)
{
    const size_t blockSize = platform::SecKeyGetBlockSize(keyRef);
    if (!blockSize)
        return std::nullopt;
    Data buffer(blockSize);
    Data result;
    for (size_t offset = 0; offset < data.size(); offset += blockSize) {
        const size_t chunk = std::min(blockSize, data.size() - offset);
        size_t length = blockSize;
        if (platform::SecKeyDecrypt(keyRef, platform::kSecPaddingNone, data.data() + offset, chunk, buffer.data(), &length)
            != platform::errSecSuccess)
            return std::nullopt;
        // The raw result of a PKCS#1 block arrives without its leading zero: 0x02, padding, 0x00,
        // message. The message runs from after the first zero byte to before the next one.
        auto end = buffer.begin() + static_cast<ptrdiff_t>(length);
        auto firstZero = std::find(buffer.begin(), end, 0);
        if (firstZero == end) {
            result.insert(result.end(), buffer.begin(), end);
        } else {
            auto secondZero = std::find(firstZero + 1, end, 0);
            result.insert(result.end(), firstZero + 1, secondZero);
        }
    }
    return result; // keyRef is released here, as on every earlier return
}

std::optional<Data> RSA::encryptDataWithKeyRef(const Data& data, SecKeyRef keyRef)
{
    const size_t blockSize = platform::SecKeyGetBlockSize(keyRef);
    if (blockSize <= 11)
        return std::nullopt;
    const size_t chunkSize = blockSize - 11;
    Data buffer(blockSize);
    Data result;
    for (size_t offset = 0; offset < data.size(); offset += chunkSize) {
        const size_t chunk = std::min(chunkSize, data.size() - offset);
        size_t length = blockSize;
        platform::OSStatus status = platform::SecKeyEncrypt(keyRef, platform::kSecPaddingPKCS1, data.data() + offset,
                                                            chunk, buffer.data(), &length);
        if (status != platform::errSecSuccess) {
            platform::Log::line("SecKeyEncrypt fail. Error Code: " + std::to_string(status));
            return std::nullopt;
        }
        result.insert(result.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(length));
    }
    return result;
}

std::optional<std::string> RSA::encryptStringPrivateKey(const std::optional<std::string>& text,
                                                        const std::optional<std::string>& privateKey)
{
    auto encrypted = encryptDataPrivateKey(bytesOf(text), privateKey);
    if (!encrypted)
        return std::nullopt;
    return platform::Base64::encode(*encrypted);
}

std::optional<std::string> RSA::encryptStringPublicKey(const std::optional<std::string>& text,
                                                       const std::optional<std::string>& publicKey)
{
    auto encrypted = encryptDataPublicKey(bytesOf(text), publicKey);
    if (!encrypted)
        return std::nullopt;
    return platform::Base64::encode(*encrypted);
}

std::optional<std::string> RSA::decryptStringPublicKey(const std::optional<std::string>& text,
                                                       const std::optional<std::string>& publicKey)
{
    if (!text)
        return std::nullopt;
    return textOf(decryptDataPublicKey(platform::Base64::decode(*text), publicKey));
}

std::optional<Data> RSA::encryptDataPrivateKey(const std::optional<Data>& data, const std::optional<std::string>& privateKey)
{
    if (!data || !privateKey)
        return std::nullopt;
    SecKeyRef key = addPrivateKey(*privateKey);
    if (!key)
        return std::nullopt;
    return encryptDataWithKeyRef(*data, std::move(key));
}

std::optional<Data> RSA::encryptDataPublicKey(const std::optional<Data>& data, const std::optional<std::string>& publicKey)
{
    if (!data || !publicKey)
        return std::nullopt;
    SecKeyRef key = addPublicKey(*publicKey);
    if (!key)
        return std::nullopt;
    return encryptDataWithKeyRef(*data, std::move(key));
}

std::optional<Data> RSA::decryptDataPublicKey(const std::optional<Data>& data, const std::optional<std::string>& publicKey)
{
    if (!data || !publicKey)
        return std::nullopt;
    SecKeyRef key = addPublicKey(*publicKey);
    if (!key)
        return std::nullopt;
    return decryptDataWithKeyRef(*data, std::move(key));
}
