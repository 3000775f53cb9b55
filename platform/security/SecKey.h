#pragma once

#include "platform/security/OSStatus.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace platform {

enum class SecKeyClass { Private, Public };

enum SecPadding : uint32_t {
    kSecPaddingNone = 0,
    kSecPaddingPKCS1 = 1,
};

// An RSA key reference. The key chain hands these out for stored key items; holding the last
// `SecKeyRef` releases the OpenSSL key.
class SecKey {
public:
    // PKCS#1 RSAPrivateKey or RSAPublicKey DER. Null when the bytes are no such key.
    static std::shared_ptr<SecKey> createWithData(std::span<const uint8_t> der, SecKeyClass keyClass);
    ~SecKey();
    SecKey(const SecKey&) = delete;
    SecKey& operator=(const SecKey&) = delete;

    SecKeyClass keyClass() const { return m_class; }
    size_t blockSize() const { return m_blockSize; }
    void* evpKey() const { return m_key; } // the EVP_PKEY, for this folder's operations only

private:
    SecKey(void* key, SecKeyClass keyClass);

    void* m_key;
    SecKeyClass m_class;
    size_t m_blockSize;
};

using SecKeyRef = std::shared_ptr<SecKey>;

// The modulus size in bytes (128 for a 1024-bit key); 0 for a null key.
size_t SecKeyGetBlockSize(const SecKeyRef& key);

// Decrypts one block. `plainTextLength` holds the buffer's size on the way in and the result's length
// on the way out. With kSecPaddingNone the result is the raw RSA result as a big-endian number without
// its leading zero bytes (so a PKCS#1 block arrives without its first 0x00); input shorter than the
// block is read as a number. A public key runs the public operation.
OSStatus SecKeyDecrypt(const SecKeyRef& key, SecPadding padding, const uint8_t* cipherText, size_t cipherTextLength,
                       uint8_t* plainText, size_t* plainTextLength);

// Encrypts one block with the key's public part: with kSecPaddingPKCS1 at most block size - 11 bytes.
// `cipherTextLength` holds the buffer's size on the way in and the block's length on the way out.
OSStatus SecKeyEncrypt(const SecKeyRef& key, SecPadding padding, const uint8_t* plainText, size_t plainTextLength,
                       uint8_t* cipherText, size_t* cipherTextLength);

}
