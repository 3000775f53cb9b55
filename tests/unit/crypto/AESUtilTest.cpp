#include "Plugins/crypto/AESUtil.h"
#include "Plugins/crypto/Utf8.h"

#include <gtest/gtest.h>

namespace {

const std::string key16 = "0123456789abcdef";

}

TEST(AESUtil, EncryptsLikeTheOpenSslCommandLine)
{
    // printf '%s' TEXT | openssl enc -aes-128-ecb -K <key bytes, zero-padded to 16> | openssl base64 -A
    struct Case {
        std::string text, key, expected;
    };
    const Case cases[] = {
        { "", key16, "N3Ii4GGpJMWRzZwn6hY+1A==" }, // one block of padding only
        { "abcdefghijklmno", key16, "zdcvxBw493ZEm79NprrG+g==" },
        { "abcdefghijklmnop", key16, "hWJ98EUed0DrJgsd8fT8ZDdyIuBhqSTFkc2cJ+oWPtQ=" }, // a padding block follows
        // Two equal blocks give two equal cipher blocks.
        { "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP", key16, "9YOlOe7p15EfPF1d3n9VSvWDpTnu6deRHzxdXd5/VUo3ciLgYakkxZHNnCfqFj7U" },
        // A 5-byte key text is those bytes and 11 zero bytes.
        { "secret", "hello", "MOGZWVEcLpXw2OVGFlxQXg==" },
        { "Grüße, 世界 🌍", key16, "pLe6el/zKJQFqXBpsOnI3jHW3n/OHiAkU/yzURpAyY0=" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AESUtil::AES128Encrypt(c.text, c.key), c.expected) << c.text;
        EXPECT_EQ(AESUtil::AES128Decrypt(c.expected, c.key), c.text) << c.text;
    }
}

TEST(AESUtil, KeyTextThatIsAbsentEmptyOrLongerThan16BytesFails)
{
    for (const std::optional<std::string>& key : { std::optional<std::string>(), std::optional<std::string>(""),
                                                   std::optional<std::string>("0123456789abcdefg"),
                                                   std::optional<std::string>("0123456789abcdeé") }) {
        EXPECT_FALSE(AESUtil::AES128Encrypt("text", key)) << key.value_or("(absent)");
        EXPECT_FALSE(AESUtil::AES128Decrypt("N3Ii4GGpJMWRzZwn6hY+1A==", key)) << key.value_or("(absent)");
    }
}

TEST(AESUtil, DecryptionSkipsStrayCharactersAndRefusesBrokenCipherText)
{
    EXPECT_EQ(AESUtil::AES128Decrypt("hWJ98EUed0DrJgsd\n8fT8ZDdy IuBhqSTF\r\nkc2cJ+oWPtQ=", key16), "abcdefghijklmnop");

    const std::pair<const char*, const char*> refused[] = {
        { "not a whole block", "zdcvxBw493ZEm79NprrG" },
        { "bad padding under another key", "N3Ii4GGpJMWRzZwn6hY+1A==" },
        { "decrypts to bytes that are not UTF-8", "AMkuw0LIBCSGqNE6/1a2Yg==" }, // FF FE under key16
        { "empty cipher text", "" },
        { "not Base64", "A" },
    };
    for (const auto& [name, cipher] : refused) {
        const std::string key = std::string(name).starts_with("bad padding") ? "hello" : key16;
        EXPECT_FALSE(AESUtil::AES128Decrypt(cipher, key)) << name;
    }
}

TEST(Utf8, AcceptsWellFormedTextOnly)
{
    auto valid = [](std::string_view s) { return Utf8::isValid({ reinterpret_cast<const uint8_t*>(s.data()), s.size() }); };
    EXPECT_TRUE(valid(""));
    EXPECT_TRUE(valid(std::string_view("a\0b", 3)));
    EXPECT_TRUE(valid("é世🌍"));
    EXPECT_TRUE(valid("\xF4\x8F\xBF\xBF")); // U+10FFFF
    const char* broken[] = {
        "\xFF", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\x80", "\xC3\x28",
    };
    for (const char* text : broken)
        EXPECT_FALSE(valid(text)) << testing::PrintToString(text);
}
