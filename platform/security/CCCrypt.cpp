/*
 * Implements CCCrypt over OpenSSL's EVP interface. It checks the operation, algorithm, options,
 * key and lengths, maps key length and the ECB flag to a cipher, and works out the output size
 * needed. It then runs one update and one final on a context that a unique_ptr frees on every
 * return, clearing OpenSSL's error queue when either step fails.
 */
#include "platform/security/CCCrypt.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <memory>

namespace platform {

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The key length alone picks the AES size; any other length, such as 20, gives nullptr and so
// kCCParamError.
const EVP_CIPHER* cipherFor(size_t keyLength, bool ecb)
{
    switch (keyLength) {
    case kCCKeySizeAES128:
        return ecb ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
    case kCCKeySizeAES192:
        return ecb ? EVP_aes_192_ecb() : EVP_aes_192_cbc();
    case kCCKeySizeAES256:
        return ecb ? EVP_aes_256_ecb() : EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

}

CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, const void* key, size_t keyLength,
                        const void* iv, const void* dataIn, size_t dataInLength, void* dataOut,
                        size_t dataOutAvailable, size_t* dataOutMoved)
{
    // Zeroed first, so every early failure reports nothing moved; only kCCBufferTooSmall sets it
    // to a length.
    if (dataOutMoved)
        *dataOutMoved = 0;
    if (op != kCCEncrypt && op != kCCDecrypt)
        return kCCParamError;
    if (alg != kCCAlgorithmAES128)
        return kCCUnimplemented;
    if (options & ~(kCCOptionPKCS7Padding | kCCOptionECBMode))
        return kCCParamError;
    // The cap keeps the input plus one padding block within the int that EVP_CipherUpdate takes.
    if (!key || (dataInLength && !dataIn) || dataInLength > INT_MAX - kCCBlockSizeAES128)
        return kCCParamError;
    const bool padding = options & kCCOptionPKCS7Padding;
    const EVP_CIPHER* cipher = cipherFor(keyLength, options & kCCOptionECBMode);
    if (!cipher)
        return kCCParamError;

    if (!padding && dataInLength % kCCBlockSizeAES128)
        return kCCAlignmentError;
    size_t needed = dataInLength;
    if (op == kCCEncrypt && padding)
        needed = (dataInLength / kCCBlockSizeAES128 + 1) * kCCBlockSizeAES128;
    if (op == kCCDecrypt && padding && dataInLength % kCCBlockSizeAES128)
        return kCCAlignmentError;
    // Decryption with padding ends up shorter than its input, but EVP writes whole blocks first.
    if (dataOutAvailable < needed || (needed && !dataOut)) {
        if (dataOutMoved)
            *dataOutMoved = needed;
        return kCCBufferTooSmall;
    }

    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context)
        return kCCMemoryFailure;
    uint8_t zeroIv[kCCBlockSizeAES128] = {};
    const auto* ivBytes = static_cast<const unsigned char*>(iv ? iv : zeroIv);
    // ECB ciphers report an IV length of 0, so no IV is passed to them.
    if (EVP_CipherInit_ex(context.get(), cipher, nullptr, static_cast<const unsigned char*>(key),
                          EVP_CIPHER_get_iv_length(cipher) ? ivBytes : nullptr, op == kCCEncrypt ? 1 : 0) != 1)
        return kCCParamError;
    EVP_CIPHER_CTX_set_padding(context.get(), padding ? 1 : 0);

    auto* out = static_cast<unsigned char*>(dataOut);
    int written = 0;
    // Empty input skips the update; encryption with padding still gets one full padding block from
    // the final step.
    if (dataInLength
        && EVP_CipherUpdate(context.get(), out, &written, static_cast<const unsigned char*>(dataIn),
                            static_cast<int>(dataInLength)) != 1)
        return ERR_clear_error(), kCCDecodeError;
    int last = 0;
    if (EVP_CipherFinal_ex(context.get(), out + written, &last) != 1) {
        // Bad padding: do not leave partial plain text in the caller's buffer.
        if (out)
            OPENSSL_cleanse(out, dataOutAvailable);
        ERR_clear_error();
        return kCCDecodeError;
    }
    if (dataOutMoved)
        *dataOutMoved = static_cast<size_t>(written + last);
    return kCCSuccess;
}

}
