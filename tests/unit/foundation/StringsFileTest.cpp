/*
 * Tests parsing of localized string tables in text and property-list form: comments, escapes
 * including UTF-16 surrogate pairs, unquoted tokens, duplicate keys, a byte-order mark, and errors
 * that name the line or the kind of problem.
 */
#include "platform/foundation/StringsFile.h"

#include <gtest/gtest.h>

using platform::StringsFile;

TEST(StringsFile, ReadsTheTextForm)
{
    // \U takes four hex digits as one UTF-16 unit, so a surrogate pair joins into one character
    // and a lone high surrogate becomes U+FFFD. A later duplicate key replaces the earlier one,
    // and a key with no value maps to itself.
    const std::pair<std::string, std::map<std::string, std::string>> cases[] = {
        { R"("a" = "b";)", { { "a", "b" } } },
        { "/* note */ \"a\" = \"b\"; // trailing\n\"c\"=\"d\";", { { "a", "b" }, { "c", "d" } } },
        { R"("esc" = "q\" b\\ n\n t\t";)", { { "esc", "q\" b\\ n\n t\t" } } },
        { R"("u" = "\U00e9\u263A";)", { { "u", "\u00e9\u263A" } } },
        { R"("pair" = "\UD83D\UDE00";)", { { "pair", "\U0001F600" } } },
        { R"("lone" = "\UD83Dx";)", { { "lone", "\uFFFDx" } } },
        { "plain_key = value.2;", { { "plain_key", "value.2" } } },
        { "\"self\";", { { "self", "self" } } },
        { "\"dup\" = \"1\"; \"dup\" = \"2\";", { { "dup", "2" } } },
        { "\xEF\xBB\xBF\"bom\" = \"x\";", { { "bom", "x" } } },
        { std::string("\xFF\xFE\"\0k\0\"\0=\0\"\0v\0\"\0;\0", 18), { { "k", "v" } } },
        { "", {} },
        { "  /* only a comment */\n", {} },
    };
    for (auto& [text, expected] : cases) {
        auto table = StringsFile::parse(text);
        ASSERT_TRUE(table) << text << ": " << table.error();
        EXPECT_EQ(*table, expected) << text;
    }
}

TEST(StringsFile, ReadsThePropertyListForm)
{
    auto table = StringsFile::parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Close</key><string>Fermer</string><key>Count</key><integer>3</integer></dict></plist>)");
    ASSERT_TRUE(table) << table.error();
    EXPECT_EQ(*table, (std::map<std::string, std::string> { { "Close", "Fermer" } })) << "only strings are entries";
    // A property list whose top level is not a dictionary is an error.
    EXPECT_FALSE(StringsFile::parse("<plist><array/></plist>"));
}

TEST(StringsFile, ErrorsNameTheLine)
{
    const std::pair<const char*, const char*> cases[] = {
        { "\"a\" = \"b\"\n\"c\" = \"d\";", "line 2" }, // missing ";" is found at the next entry
        { "\n\n\"a\" = \"unterminated;", "line 3" },
        { "\"a\" = \"b\"; /* open", "comment" },
        { "\"a\" = ;", "value" },
        { "= \"b\";", "key" },
        { "\"bad\" = \"\\U12G4\";", "escape" },
        { "\"\xC3\x28\" = \"x\";", "UTF-8" },
    };
    // Each error must contain the given word: a line number for an unfinished entry or string,
    // otherwise the part that failed.
    for (auto [text, expected] : cases) {
        auto table = StringsFile::parse(text);
        ASSERT_FALSE(table) << text;
        EXPECT_NE(table.error().find(expected), std::string::npos) << text << " gave: " << table.error();
    }
}
