/*
 * Checks the RSA key object and its raw and PKCS#1 encrypt and decrypt calls against key fixtures
 * read from the source tree. Each test builds its private key afresh from the PKCS#1 DER of a PEM
 * fixture, and the public key is cut out of a SubjectPublicKeyInfo fixture. Results are checked by
 * length and by byte positions inside a 128-byte block, the size of a 1024-bit modulus.
 */
#include "platform/foundation/Base64.h"
#include "platform/security/SecKey.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace platform;

namespace {

std::string fixture(const std::string& name)
{
    // The path is built from the HYBRID_SOURCE_DIR macro, so fixtures are read where they lie in
    // the source tree.
    std::ifstream file(std::string(HYBRID_SOURCE_DIR) + "/tests/unit/crypto/fixtures/" + name);
    std::ostringstream text;
    // Streaming the file's buffer copies its whole contents in one step.
    text << file.rdbuf();
    return text.str();
}

// The DER inside a PEM text (boundary lines skipped by the decoder's alphabet filter would corrupt
// it, so they are cut off first).
std::vector<uint8_t> derOf(const std::string& pem)
{
    // begin is the first newline, just after the BEGIN line, and end is the start of the END line,
    // so the substring holds only the base64 body with its line breaks; the decode result is
    // dereferenced on the assumption that it succeeded.
    auto begin = pem.find('\n');
    auto end = pem.rfind("-----END");
    return *Base64::decode(pem.substr(begin, end - begin));
}

// The fixture holds a bare PKCS#1 RSAPrivateKey, which createWithData takes directly as private
// key data.
SecKeyRef privateKey() { return SecKey::createWithData(derOf(fixture("test-only-rsa-1024-pkcs1.pem")), SecKeyClass::Private); }

}

TEST(SecKey, MadeFromPkcs1BytesOnly)
{
    auto key = privateKey();
    ASSERT_TRUE(key);
    // A 1024-bit modulus gives 1024 / 8 = 128 bytes, and a null key reports 0 rather than failing.
    EXPECT_EQ(SecKeyGetBlockSize(key), 128u);
    EXPECT_EQ(SecKeyGetBlockSize(nullptr), 0u);

    // 0x30 is the DER SEQUENCE tag, so these bytes look like the start of a structure but do not
    // form a key.
    std::vector<uint8_t> garbage(100, 0x30);
    EXPECT_FALSE(SecKey::createWithData(garbage, SecKeyClass::Private));
    EXPECT_FALSE(SecKey::createWithData({}, SecKeyClass::Public));
}

TEST(SecKey, RawDecryptionDropsTheLeadingZerosOfTheResult)
{
    auto key = privateKey();
    ASSERT_TRUE(key);
    // A PKCS#1 block of "hello" made with `openssl pkeyutl -encrypt -pkeyopt rsa_padding_mode:pkcs1`.
    auto cipher = *Base64::decode("O/iQZzC85pduIdBsJya6RevkhvH02cnEh6ujsSiBtxNjIOY+TVQkcp/GTfyDwNDtd7s+UgLCTiQm7K0tx4kGZMRmj4SX"
                                  "KkbviaXESYOWhMWgdNratTlYz18+rZFbu5GcpzlLiC+lvlMZecQQoK6BDPsdLC/yH2ONa8HPYQpjMis=");
    // The buffer has room for a full 128-byte block, and length goes in as its capacity and comes
    // back as the bytes written.
    std::vector<uint8_t> plain(128);
    size_t length = plain.size();
    ASSERT_EQ(SecKeyDecrypt(key, kSecPaddingNone, cipher.data(), cipher.size(), plain.data(), &length), errSecSuccess);
    // With no padding, the raw 128-byte block 00 02 fill 00 "hello" loses its leading zero, so 127
    // bytes come back: 0x02 at index 0, the separator at 121 and the message at 122 to 126.
    ASSERT_EQ(length, 127u);
    EXPECT_EQ(plain[0], 0x02);
    EXPECT_EQ(std::string(plain.begin() + 122, plain.begin() + 127), "hello");
    EXPECT_EQ(plain[121], 0x00);

    // The same block with PKCS#1 padding removed by the operation itself.
    length = plain.size();
    // Here the 0x02 header, the fill and the separator are removed, so length becomes 5.
    ASSERT_EQ(SecKeyDecrypt(key, kSecPaddingPKCS1, cipher.data(), cipher.size(), plain.data(), &length), errSecSuccess);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(length)), "hello");
}

TEST(SecKey, DecryptRefusesInputPastTheModulusOrTheBuffer)
{
    auto key = privateKey();
    std::vector<uint8_t> tooLarge(128, 0xFF), tooLong(129, 0x01), plain(128);
    size_t length = plain.size();
    // 128 bytes of 0xFF is 2^1024 - 1, which is not below any 1024-bit modulus, so the input is
    // refused; only failure is checked, not which code.
    EXPECT_NE(SecKeyDecrypt(key, kSecPaddingNone, tooLarge.data(), tooLarge.size(), plain.data(), &length), errSecSuccess);
    length = plain.size();
    // 129 bytes is longer than the 128-byte block and gives errSecParam specifically.
    EXPECT_EQ(SecKeyDecrypt(key, kSecPaddingNone, tooLong.data(), tooLong.size(), plain.data(), &length), errSecParam);
    // A one-byte chunk is the number 1, whose power is 1.
    length = plain.size();
    uint8_t one = 1;
    ASSERT_EQ(SecKeyDecrypt(key, kSecPaddingNone, &one, 1, plain.data(), &length), errSecSuccess);
    // The result keeps no leading zeros, so the number 1 comes back as a single byte.
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(plain[0], 1);
    // A null key is refused with errSecParam.
    EXPECT_EQ(SecKeyDecrypt(nullptr, kSecPaddingNone, &one, 1, plain.data(), &length), errSecParam);
}

TEST(SecKey, Pkcs1EncryptionWithThePublicKeyDecryptsWithThePrivateKey)
{
    auto key = privateKey();
    // SubjectPublicKeyInfo of a 1024-bit key: the RSAPublicKey starts 22 bytes in.
    auto spki = derOf(fixture("test-only-rsa-1024-public.pem"));
    // For a 1024-bit key the 22 bytes are the outer SEQUENCE header, the RSA AlgorithmIdentifier
    // and the BIT STRING header with its unused-bits byte.
    auto publicKey = SecKey::createWithData(std::span(spki).subspan(22), SecKeyClass::Public);
    ASSERT_TRUE(publicKey);

    // PKCS#1 v1.5 encryption padding takes at least 11 bytes, so 128 - 11 = 117.
    std::string message(117, 'm'); // the longest that fits
    std::vector<uint8_t> cipher(128), plain(128);
    size_t cipherLength = cipher.size();
    ASSERT_EQ(SecKeyEncrypt(publicKey, kSecPaddingPKCS1, reinterpret_cast<const uint8_t*>(message.data()), message.size(),
                            cipher.data(), &cipherLength),
              errSecSuccess);
    // The ciphertext fills the whole 128-byte block.
    EXPECT_EQ(cipherLength, 128u);
    size_t plainLength = plain.size();
    // Only the matching private key can undo the public-key encryption, and the padding is
    // stripped back to the 117-byte message.
    ASSERT_EQ(SecKeyDecrypt(key, kSecPaddingPKCS1, cipher.data(), cipherLength, plain.data(), &plainLength), errSecSuccess);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(plainLength)), message);

    // 118 bytes leaves only 10 bytes for padding, one short, so encryption is refused with
    // errSecParam.
    std::string tooLong(118, 'm');
    cipherLength = cipher.size();
    EXPECT_EQ(SecKeyEncrypt(publicKey, kSecPaddingPKCS1, reinterpret_cast<const uint8_t*>(tooLong.data()), tooLong.size(),
                            cipher.data(), &cipherLength),
              errSecParam);
}
