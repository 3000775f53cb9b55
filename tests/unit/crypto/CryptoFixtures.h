#pragma once

#include "platform/foundation/Base64.h"
#include "platform/security/Keychain.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cryptotest {

// A test-only key pair made with `openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024`; it
// protects nothing. The cipher texts below were made from it with the OpenSSL command line.
inline std::string fixture(const std::string& name)
{
    std::ifstream file(std::string(HYBRID_SOURCE_DIR) + "/tests/unit/crypto/fixtures/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::string privatePem() { return fixture("test-only-rsa-1024.pem"); }
inline std::string pkcs1Pem() { return fixture("test-only-rsa-1024-pkcs1.pem"); }
inline std::string publicPem() { return fixture("test-only-rsa-1024-public.pem"); }

// The DER between the first line feed and the end boundary.
inline std::vector<uint8_t> derOf(const std::string& pem)
{
    auto begin = pem.find('\n');
    auto end = pem.rfind("-----END");
    return platform::Base64::decode(pem.substr(begin, end - begin)).value_or(std::vector<uint8_t>());
}

inline std::vector<uint8_t> bytes(std::string_view text) { return { text.begin(), text.end() }; }

// `openssl pkeyutl -encrypt -pkeyopt rsa_padding_mode:pkcs1` of "0123456789abcdef".
inline const char* wrappedKey16 = "aCDlEJ6nvDirG3iTH/kURXzzJ9TdzrFqNE/2qx3c0tg8yOqHq8nJkMZraq7EmwTg1fcZRGakkk7EJ1KnieJTIy/h5fCE"
                                  "QRl5nfQ8TubS85BYxDn1dc/vRici5eOQE8yp0dt5+76tZoSB3EoKj62kvZ7C8t9FXRlnGqesHKx1Yk8=";

// A fresh key chain file for each test.
class KeychainFixture : public ::testing::Test {
protected:
    void SetUp() override { platform::Keychain::setDatabasePath(m_dir / "keychain.sqlite"); }
    void TearDown() override { platform::Keychain::close(); }

    hybridtest::TempDir m_dir;
};

}
