/*
 * Checks CCCrypt in AES-128 ECB mode against ciphertexts made with a command-line tool, and checks
 * that each result decrypts back to its plaintext. It also checks the status returned for each
 * kind of bad argument. Both tests share one 16-byte key and the option set for padded ECB.
 */
#include "platform/foundation/Base64.h"
#include "platform/security/CCCrypt.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Sixteen bytes, which matches the key length passed in every call except the one that tests a
// wrong length.
const uint8_t key16[16] = { '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f' };
constexpr CCOptions ecbPkcs7 = kCCOptionPKCS7Padding | kCCOptionECBMode;

}

TEST(CCCrypt, Aes128EcbMatchesOpenSslCommandLine)
{
    // printf '%s' TEXT | openssl enc -aes-128-ecb -K 30313233343536373839616263646566 | openssl base64 -A
    const std::pair<std::string, std::string> cases[] = {
        { "", "N3Ii4GGpJMWRzZwn6hY+1A==" },
        { "abcdefghijklmno", "zdcvxBw493ZEm79NprrG+g==" },
        { "abcdefghijklmnop", "hWJ98EUed0DrJgsd8fT8ZDdyIuBhqSTFkc2cJ+oWPtQ=" },
    };
    for (const auto& [plain, expected] : cases) {
        // One extra block leaves room for PKCS#7 padding: 0 bytes pad to 16, 15 bytes pad to 16,
        // and 16 bytes pad to 32 because a full block of padding is added.
        std::vector<uint8_t> out(plain.size() + 16);
        size_t moved = 0;
        ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES128, ecbPkcs7, key16, 16, nullptr, plain.data(), plain.size(),
                          out.data(), out.size(), &moved),
                  kCCSuccess);
        // `moved` holds the number of bytes written, so the buffer is trimmed to the ciphertext
        // alone.
        out.resize(moved);
        EXPECT_EQ(Base64::encode(out), expected) << plain;

        // Decryption never yields more than its input, so this is more room than needed.
        std::vector<uint8_t> back(out.size() + 16);
        ASSERT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES128, ecbPkcs7, key16, 16, nullptr, out.data(), out.size(),
                          back.data(), back.size(), &moved),
                  kCCSuccess);
        // Only the first `moved` bytes are compared, because the padding has already been stripped
        // from the result.
        EXPECT_EQ(std::string(back.begin(), back.begin() + static_cast<ptrdiff_t>(moved)), plain);
    }
}

TEST(CCCrypt, ReportsEachFailureWithItsStatus)
{
    std::vector<uint8_t> out(64);
    // Starts at 99 so the check after the decode error shows that the call wrote 0 rather than
    // leaving the value untouched.
    size_t moved = 99;
    // Both arrays are zero-filled. Fifteen bytes is not a multiple of the 16-byte block.
    uint8_t fifteen[15] = {}, sixteen[16] = {};

    // Decryption of data that is not whole blocks, or of a block whose padding is wrong.
    EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES128, ecbPkcs7, key16, 16, nullptr, fifteen, 15, out.data(), out.size(), &moved),
              kCCAlignmentError);
    // A whole block decrypts, but the result does not end in valid padding.
    EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES128, ecbPkcs7, key16, 16, nullptr, sixteen, 16, out.data(), out.size(), &moved),
              kCCDecodeError);
    EXPECT_EQ(moved, 0u);
    // Empty input with padding gives a decode error rather than an alignment error, because there
    // is no block to carry the padding.
    EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES128, ecbPkcs7, key16, 16, nullptr, nullptr, 0, out.data(), out.size(), &moved),
              kCCDecodeError);
    // Without padding, encryption needs whole blocks too.
    EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES128, kCCOptionECBMode, key16, 16, nullptr, fifteen, 15, out.data(), out.size(), &moved),
              kCCAlignmentError);
    // Encrypting 16 bytes with padding needs 32; the needed size is reported.
    EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES128, ecbPkcs7, key16, 16, nullptr, sixteen, 16, out.data(), 31, &moved),
              kCCBufferTooSmall);
    // On kCCBufferTooSmall, `moved` reports the size that is needed: 16 bytes of input plus one
    // full padding block makes 32.
    EXPECT_EQ(moved, 32u);
    // Fifteen is not an AES key length.
    EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES128, ecbPkcs7, key16, 15, nullptr, sixteen, 16, out.data(), out.size(), &moved),
              kCCParamError);
    // 7 is neither the encrypt nor the decrypt operation.
    EXPECT_EQ(CCCrypt(7, kCCAlgorithmAES128, ecbPkcs7, key16, 16, nullptr, sixteen, 16, out.data(), out.size(), &moved),
              kCCParamError);
    // An algorithm number the call does not implement gets its own status, not kCCParamError.
    EXPECT_EQ(CCCrypt(kCCEncrypt, 5, ecbPkcs7, key16, 16, nullptr, sixteen, 16, out.data(), out.size(), &moved),
              kCCUnimplemented);
}
