/*
 * Wraps OpenSSL RSA keys for raw one-block encryption and decryption. createWithData turns PKCS#1
 * DER into an EVP_PKEY: it asks a small process-wide cache first, and parses and caches the key
 * only on a miss. Each SecKey owns one reference to its EVP_PKEY and frees it when destroyed.
 * SecKeyDecrypt and SecKeyEncrypt each build a fresh EVP context from that key, set the chosen
 * padding and run one operation on at most one block. When an OpenSSL step fails, they clear the
 * thread's error queue before returning a status.
 */
#include "platform/security/SecKey.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <list>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// The cast holds because the constructor is only ever given an EVP_PKEY.
EVP_PKEY* pkey(const SecKeyRef& key) { return static_cast<EVP_PKEY*>(key->evpKey()); }

struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;

// Null when OpenSSL cannot allocate the context; both callers turn that into errSecAllocate.
Context contextFor(const SecKeyRef& key) { return Context(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey(key), nullptr)); }

// Making a key from its DER and preparing it for the first private operation costs more than the
// operation itself, and callers import the same key again and again. The last few parsed keys are
// kept, each under its exact DER bytes; the bytes are wiped when an entry leaves.
class ParsedKeyCache {
public:
    // Created on the first call; C++ makes the initialisation of a function-local static
    // thread-safe.
    static ParsedKeyCache& shared()
    {
        static ParsedKeyCache* instance = new ParsedKeyCache; // never destroyed: keys may outlive exit
        return *instance;
    }

    // A new reference to the cached key, or null.
    EVP_PKEY* find(std::span<const uint8_t> der, SecKeyClass keyClass)
    {
        std::lock_guard lock(m_mutex);
        // A linear scan over at most `capacity` entries. The class must match as well, so the same
        // bytes read as private and as public are separate entries. CRYPTO_memcmp runs only after
        // the sizes agree, and its time does not depend on where the bytes differ.
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->keyClass == keyClass && it->der.size() == der.size()
                && CRYPTO_memcmp(it->der.data(), der.data(), der.size()) == 0) {
                // The extra reference belongs to the caller, whose new SecKey frees it; the cache
                // keeps its own.
                EVP_PKEY_up_ref(it->key);
                // splice moves the hit to the front without copying, keeping the list ordered from
                // most to least recently used; afterwards front() is the hit.
                m_entries.splice(m_entries.begin(), m_entries, it);
                return m_entries.front().key;
            }
        }
        return nullptr;
    }

    // Keeps its own reference to `key`.
    void insert(std::span<const uint8_t> der, SecKeyClass keyClass, EVP_PKEY* key)
    {
        std::lock_guard lock(m_mutex);
        // This reference is the cache's own; the caller's reference stays with the caller's
        // SecKey.
        EVP_PKEY_up_ref(key);
        m_entries.push_front({ std::vector<uint8_t>(der.begin(), der.end()), keyClass, key });
        // With a capacity of 4, the fifth distinct key pushes out the entry at the back, which is
        // the one least recently found or inserted.
        while (m_entries.size() > capacity) {
            auto& last = m_entries.back();
            // Wipes the key bytes before the vector releases its memory.
            OPENSSL_cleanse(last.der.data(), last.der.size());
            EVP_PKEY_free(last.key);
            m_entries.pop_back();
        }
    }

private:
    static constexpr size_t capacity = 4;
    struct Entry {
        std::vector<uint8_t> der;
        SecKeyClass keyClass;
        EVP_PKEY* key;
    };
    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

// Empties OpenSSL's per-thread error queue so a later, unrelated OpenSSL call does not see a stale
// error, then passes `status` through.
OSStatus failed(OSStatus status)
{
    ERR_clear_error();
    return status;
}

}

// Takes over one reference to `key`. For RSA, EVP_PKEY_get_size gives the modulus size in bytes,
// e.g. 256 for a 2048-bit key.
SecKey::SecKey(void* key, SecKeyClass keyClass)
    : m_key(key)
    , m_class(keyClass)
    , m_blockSize(static_cast<size_t>(EVP_PKEY_get_size(static_cast<EVP_PKEY*>(key))))
{
}

SecKey::~SecKey()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

std::shared_ptr<SecKey> SecKey::createWithData(std::span<const uint8_t> der, SecKeyClass keyClass)
{
    // Empty input gives null without touching the cache.
    if (der.empty())
        return nullptr;
    // On a hit, parsing is skipped and several SecKeys share one EVP_PKEY, each holding its own
    // reference.
    if (EVP_PKEY* cached = ParsedKeyCache::shared().find(der, keyClass))
        return std::shared_ptr<SecKey>(new SecKey(cached, keyClass));
    const unsigned char* cursor = der.data();
    const long length = static_cast<long>(der.size());
    EVP_PKEY* key = keyClass == SecKeyClass::Private ? d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, length)
                                                     : d2i_PublicKey(EVP_PKEY_RSA, nullptr, &cursor, length);
    // EVP_PKEY_free accepts null, so one branch covers both a parse failure and a key that is not
    // RSA.
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        ERR_clear_error();
        return nullptr;
    }
    // Only keys that parsed as RSA reach the cache.
    ParsedKeyCache::shared().insert(der, keyClass, key);
    return std::shared_ptr<SecKey>(new SecKey(key, keyClass));
}

size_t SecKeyGetBlockSize(const SecKeyRef& key)
{
    return key ? key->blockSize() : 0;
}

OSStatus SecKeyDecrypt(const SecKeyRef& key, SecPadding padding, const uint8_t* cipherText, size_t cipherTextLength,
                       uint8_t* plainText, size_t* plainTextLength)
{
    // Empty cipher text is rejected along with the null arguments.
    if (!key || !plainTextLength || !cipherText || !cipherTextLength)
        return errSecParam;
    const size_t block = key->blockSize();
    // More than one block, or any padding other than none and PKCS#1, is rejected before OpenSSL
    // is asked.
    if (cipherTextLength > block || (padding != kSecPaddingNone && padding != kSecPaddingPKCS1))
        return errSecParam;

    // A chunk shorter than the block is a smaller number, as the raw operation reads it.
    std::vector<uint8_t> input(block, 0);
    // Right-aligns the input in a zero-filled block. For example, 3 bytes in a 128-byte block land
    // at 125..127, which is the same big-endian number.
    std::copy(cipherText, cipherText + cipherTextLength, input.end() - static_cast<ptrdiff_t>(cipherTextLength));
    std::vector<uint8_t> output(block);
    size_t outputLength = output.size();

    Context context = contextFor(key);
    if (!context)
        return errSecAllocate;
    const int rsaPadding = padding == kSecPaddingNone ? RSA_NO_PADDING : RSA_PKCS1_PADDING;
    const bool isPrivate = key->keyClass() == SecKeyClass::Private;
    // A private key runs RSA decryption. A public key takes the verify-recover path, which is the
    // raw public-key operation.
    if (isPrivate) {
        if (EVP_PKEY_decrypt_init(context.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(context.get(), rsaPadding) != 1
            || EVP_PKEY_decrypt(context.get(), output.data(), &outputLength, input.data(), input.size()) != 1)
            return failed(errSecDecode);
    } else {
        if (EVP_PKEY_verify_recover_init(context.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(context.get(), rsaPadding) != 1
            || EVP_PKEY_verify_recover(context.get(), output.data(), &outputLength, input.data(), input.size()) != 1)
            return failed(errSecDecode);
    }

    size_t start = 0;
    // Leading zeros are stripped only without padding, because with PKCS#1 OpenSSL has already
    // removed the padding. For example, an output of 00 00 01 FF gives start 2 and a result of 01
    // FF.
    if (padding == kSecPaddingNone) {
        while (start < outputLength && output[start] == 0)
            ++start;
    }
    const size_t resultLength = outputLength - start;
    // The caller's buffer must fit the result; a null `plainText` passes only when the result is
    // empty.
    if (resultLength > *plainTextLength || (resultLength && !plainText))
        return errSecParam;
    std::copy(output.begin() + static_cast<ptrdiff_t>(start),
              output.begin() + static_cast<ptrdiff_t>(outputLength), plainText);
    *plainTextLength = resultLength;
    // Wipes the intermediate block; the caller's copy remains.
    OPENSSL_cleanse(output.data(), output.size());
    return errSecSuccess;
}

OSStatus SecKeyEncrypt(const SecKeyRef& key, SecPadding padding, const uint8_t* plainText, size_t plainTextLength,
                       uint8_t* cipherText, size_t* cipherTextLength)
{
    // `plainText` may be null only when its length is 0.
    if (!key || !cipherTextLength || (plainTextLength && !plainText))
        return errSecParam;
    const size_t block = key->blockSize();
    // The output buffer must hold a whole block, whatever the padding.
    if (*cipherTextLength < block || !cipherText)
        return errSecParam;
    // PKCS#1 needs 11 bytes of overhead, so a 128-byte block carries at most 117 bytes. Without
    // padding, the input must be exactly one block; any other padding fails.
    if (padding == kSecPaddingPKCS1 ? plainTextLength > block - 11
                                    : padding != kSecPaddingNone || plainTextLength != block)
        return errSecParam;

    Context context = contextFor(key);
    if (!context)
        return errSecAllocate;
    size_t outputLength = *cipherTextLength;
    // Gives OpenSSL a valid pointer when an empty message is encrypted with PKCS#1.
    const uint8_t nothing = 0;
    if (!plainText)
        plainText = &nothing;
    // EVP encrypts with the public part of a private key as well.
    if (EVP_PKEY_encrypt_init(context.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(context.get(), padding == kSecPaddingNone ? RSA_NO_PADDING : RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_encrypt(context.get(), cipherText, &outputLength, plainText, plainTextLength) != 1)
        return failed(errSecParam);
    *cipherTextLength = outputLength;
    return errSecSuccess;
}

}
