// PEM key text from the application package or the page: the PKCS#1 bytes found in it, and the
// RSA key OpenSSL makes of them. What imports as a key encrypts and decrypts one short block.
#include "Plugins/crypto/RSA.h"

#include <cstdlib>

namespace {

void tryKey(const std::optional<RSA::Data>& der, platform::SecKeyClass keyClass)
{
    if (!der)
        return;
    auto key = platform::SecKey::createWithData(*der, keyClass);
    if (!key)
        return;
    const size_t block = platform::SecKeyGetBlockSize(key);
    if (!block || block > 1024) // 8,192 bits: larger keys only make the run slow
        return;
    RSA::Data plain { 'h', 'i' };
    auto cipher = RSA::encryptDataWithKeyRef(plain, key);
    if (cipher && keyClass == platform::SecKeyClass::Private)
        (void)RSA::decryptDataWithKeyRef(*cipher, key);
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    tryKey(RSA::privateKeyData(text), platform::SecKeyClass::Private);
    tryKey(RSA::publicKeyData(text), platform::SecKeyClass::Public);
    return 0;
}
