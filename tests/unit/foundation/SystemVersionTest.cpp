/*
 * Tests version comparison part by part as numbers, with missing parts read as zero, and reading
 * the first two parts as one decimal number.
 */
#include "platform/foundation/SystemVersion.h"

#include <gtest/gtest.h>

using platform::SystemVersion;

TEST(SystemVersion, ComparesNumericallyPartByPart)
{
    const std::tuple<const char*, const char*, int> cases[] = {
        { "10.3", "7.0", 1 }, // not a text comparison
        { "6.1", "7.0", -1 },
        { "7.0", "7.0", 0 },
        { "7", "7.0.0", 0 },
        { "7.0.1", "7.0", 1 },
        { "8.0", "10.0", -1 },
        { "12.0", "8.0", 1 },
        { "7.10", "7.9", 1 },
        { "", "0", 0 },
    };
    // Each case is checked both ways, so compare must be antisymmetric: "7.10" beats "7.9" because
    // 10 > 9, not by text order.
    for (auto [a, b, expected] : cases) {
        EXPECT_EQ(SystemVersion::compare(a, b), expected) << a << " vs " << b;
        EXPECT_EQ(SystemVersion::compare(b, a), -expected) << b << " vs " << a;
    }
}

TEST(SystemVersion, LeadingNumberReadsTheFirstTwoParts)
{
    // Reading stops at the first character after the second part's digits, and text with no
    // leading number gives 0.
    const std::pair<const char*, double> cases[] = {
        { "10.3.1", 10.3 }, { "9.3", 9.3 }, { "10", 10.0 }, { "12.0", 12.0 },
        { "10.0beta", 10.0 }, { "beta", 0.0 }, { "", 0.0 }, { ".5", 0.5 },
    };
    for (auto [text, expected] : cases)
        EXPECT_DOUBLE_EQ(SystemVersion::leadingNumber(text), expected) << text;
}
