#pragma once

#include "platform/security/SecKey.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// RSA over data of any length, one key block at a time, with keys given as PEM text. A key is
// imported into the application's key chain under a fixed tag (written anew by every import and left
// there) and used through the key reference that the key chain hands back. Class operations only;
// every one gives an absent result on failure and raises nothing.
class RSA {
public:
    using Data = std::vector<uint8_t>;

    static constexpr const char* privateKeyTag = "RSAUtil_PrivKey";
    static constexpr const char* publicKeyTag = "RSAUtil_PubKey";

    // Base64 text decrypted with a PEM private key, read as UTF-8.
    static std::optional<std::string> decryptStringPrivateKey(const std::optional<std::string>& text,
                                                              const std::optional<std::string>& privateKey);
    static std::optional<Data> decryptDataPrivateKey(const std::optional<Data>& data,
                                                     const std::optional<std::string>& privateKey);

    // Imports the key into the key chain; the reference is the caller's.
    static platform::SecKeyRef addPrivateKey(const std::string& key);
    static platform::SecKeyRef addPublicKey(const std::string& key);

    // The key bytes an import stores: the PKCS#1 DER that PEM text holds (absent when it holds none).
    static std::optional<Data> privateKeyData(const std::string& key);
    static std::optional<Data> publicKeyData(const std::string& key);

    // PKCS#8 PrivateKeyInfo → the PKCS#1 RSAPrivateKey inside it; SubjectPublicKeyInfo → RSAPublicKey.
    static std::optional<Data> stripPrivateKeyHeader(const std::optional<Data>& data);
    static std::optional<Data> stripPublicKeyHeader(const std::optional<Data>& data);

    // Both take the key reference over and release it before they return, on every path.
    static std::optional<Data> decryptDataWithKeyRef(const Data& data, platform::SecKeyRef keyRef);
    static std::optional<Data> encryptDataWithKeyRef(const Data& data, platform::SecKeyRef keyRef);

    static std::optional<std::string> encryptStringPrivateKey(const std::optional<std::string>& text,
                                                              const std::optional<std::string>& privateKey);
    static std::optional<std::string> encryptStringPublicKey(const std::optional<std::string>& text,
                                                             const std::optional<std::string>& publicKey);
    static std::optional<std::string> decryptStringPublicKey(const std::optional<std::string>& text,
                                                             const std::optional<std::string>& publicKey);
    static std::optional<Data> encryptDataPrivateKey(const std::optional<Data>& data,
                                                     const std::optional<std::string>& privateKey);
    static std::optional<Data> encryptDataPublicKey(const std::optional<Data>& data,
                                                    const std::optional<std::string>& publicKey);
    static std::optional<Data> decryptDataPublicKey(const std::optional<Data>& data,
                                                    const std::optional<std::string>& publicKey);
};
