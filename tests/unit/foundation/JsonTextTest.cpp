/*
 * Tests JSON parsing with a nesting bound: text exactly at the bound is accepted, and each
 * refusal's message begins with the name the caller passes in.
 */
#include "platform/foundation/JsonText.h"

#include <gtest/gtest.h>

using platform::JsonText;

TEST(JsonText, AcceptsJsonWithinTheNestingBoundAndNamesWhatItRefuses)
{
    auto ok = JsonText::parse(R"({"aps":{"alert":"hi"},"n":[1,2.5,null]})");
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ((*ok)["n"][1], 2.5);

    std::string atBound = std::string(8, '[') + std::string(8, ']');
    // Eight opening brackets make a depth of exactly 8, which a bound of 8 accepts. Nine are
    // refused below.
    EXPECT_TRUE(JsonText::parse(atBound, "x", 8).ok());

    struct Case {
        std::string text;
        const char* expected;
    };
    // Text after an embedded NUL is not ignored: the whole input is refused, with its own reason.
    const Case refused[] = {
        { "{\"a\":", "the launch file is not JSON" },
        { "", "the launch file is not JSON" },
        { std::string(9, '[') + std::string(9, ']'), "the launch file is nested more than 8 levels deep" },
        { std::string("{\"aps\":{}}") + '\0' + "{\"more\": 1}", "the launch file is not JSON: it holds a NUL byte" },
    };
    for (const auto& c : refused) {
        auto result = JsonText::parse(c.text, "the launch file", 8);
        ASSERT_FALSE(result.ok()) << c.text;
        EXPECT_EQ(result.error(), c.expected);
    }
}

TEST(JsonText, TextDeepEnoughToExhaustTheStackWhenWrittenIsRefused)
{
    // With the default bound, 200000 levels must be refused at parse time rather than parsed.
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    auto result = JsonText::parse(deep);
    EXPECT_FALSE(result.ok());
}
