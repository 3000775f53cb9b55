/*
 * Checks the encoder and decoder against known pairs, shows that decoding skips characters outside
 * the alphabet and accepts missing padding, and lists inputs that must be refused. Each decoded
 * value comes back as an optional byte vector, turned into text here for comparison.
 */
#include "platform/foundation/Base64.h"

#include <gtest/gtest.h>

using platform::Base64;

namespace {

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}

TEST(Base64, EncodesTheVectorsOfTheStandard)
{
    const std::pair<const char*, const char*> cases[] = {
        { "", "" }, { "f", "Zg==" }, { "fo", "Zm8=" }, { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
        { "\xff\xfe\xfd", "//79" },
    };
    // Each pair is checked both ways, so the empty string and the non-text bytes must also
    // round-trip.
    for (auto [plain, encoded] : cases) {
        EXPECT_EQ(Base64::encode(std::string_view(plain)), encoded) << plain;
        auto decoded = Base64::decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(text(*decoded), plain);
    }
}

TEST(Base64, DecodingSkipsCharactersOutsideTheAlphabet)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Zm9v\nYmFy", "foobar" },
        { "Zm9v\r\nYmFy\r\n", "foobar" },
        { " Z m 9 v\tYg = = ", "foob" },
        { "Zm-9v-Yg==", "foob" },
        { "Zm9vYg", "foob" }, // padding may be left off
        { "*!", "" },
    };
    for (auto [encoded, plain] : cases) {
        auto decoded = Base64::decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(text(*decoded), plain) << encoded;
    }
}

TEST(Base64, RejectsWhatDoesNotDecode)
{
    // Each of these leaves a partial group or misplaced padding, which the decoder must refuse
    // rather than skip.
    for (const char* bad : { "Z", "Zm9vY", "Zm9v=Yg==", "Zg===", "====" })
        EXPECT_FALSE(Base64::decode(bad)) << bad;
}
