/*
 * Checks ShellConfig::parse against JSON text. A valid file gives a config whose start page,
 * services, startup services and preferences can be read, and "{}" gives defaults. Each malformed
 * shape gives a failed result with a non-empty error. Allowed origins are brought to one form, and
 * originOf gives the same form for a page URL.
 */
#include "kestrin/ShellConfig.h"

#include <gtest/gtest.h>

using kestrin::ShellConfig;

TEST(ShellConfig, ReadsServicesStartPageAndLowerCasedPreferences)
{
    // A service is either an object with "class" and an optional boolean "onload", or a plain
    // string naming the class. Only services with onload true count as startup services, so the
    // list here holds just Norvik.
    auto config = ShellConfig::parse(R"({
        "startPage": "sub/page.html?x=1#top",
        "services": {
            "Cache": { "class": "VerlintUtil" },
            "Norvik": { "class": "PushBridgePlugin", "onload": true },
            "Short": "ShortClass"
        },
        "preferences": { "ErrorUrl": "error.html", "AppendUserAgent": " App/1" }
    })");
    ASSERT_TRUE(config) << config.error();
    EXPECT_EQ(config->startPage(), "sub/page.html?x=1#top");
    ASSERT_NE(config->service("Norvik"), nullptr);
    EXPECT_EQ(config->service("Norvik")->className, "PushBridgePlugin");
    EXPECT_EQ(config->service("Short")->className, "ShortClass");
    EXPECT_EQ(config->service("cache"), nullptr) << "service names keep their case";
    ASSERT_EQ(config->startupServices().size(), 1u);
    EXPECT_EQ(config->startupServices()[0].name, "Norvik");
    // Preference keys are stored lower-cased, so "ErrorUrl" is found as "errorurl" and its
    // original spelling is absent.
    EXPECT_EQ(config->preferences().value("errorurl", ""), "error.html");
    EXPECT_FALSE(config->preferences().contains("ErrorUrl"));
}

TEST(ShellConfig, EmptyFileGivesDefaultsAndBadShapesAreClearErrors)
{
    auto empty = ShellConfig::parse("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->startPage(), "index.html");
    EXPECT_TRUE(empty->services().empty());

    // Each text breaks one rule: a top level that is not an object, a field of the wrong type, a
    // service without "class", an "onload" that is not boolean, origins that are not a list, or an
    // origin with a path, without a scheme, with the file scheme, or that is not a string.
    const char* bad[] = {
        "not json",
        "[]",
        R"({"startPage": 5})",
        R"({"services": []})",
        R"({"services": {"A": {"onload": true}}})",
        R"({"services": {"A": {"class": "X", "onload": "yes"}}})",
        R"({"preferences": "x"})",
        R"({"allowedOrigins": "https://a.example"})",
        R"({"allowedOrigins": ["https://a.example/path"]})",
        R"({"allowedOrigins": ["a.example"]})",
        R"({"allowedOrigins": ["file:///tmp"]})",
        R"({"allowedOrigins": [5]})",
    };
    for (const char* text : bad) {
        auto config = ShellConfig::parse(text);
        EXPECT_FALSE(config) << text;
        EXPECT_FALSE(config.error().empty()) << text;
    }
    // The parser would stop at the NUL byte and take the file for "{}".
    auto truncated = ShellConfig::parse(std::string("{}") + '\0' + "{ services: nope");
    EXPECT_FALSE(truncated);
    EXPECT_NE(truncated.error().find("NUL byte"), std::string::npos) << truncated.error();
}

TEST(ShellConfig, AllowedOriginsAreNoneByDefaultAndKeptInTheFormPagesReport)
{
    EXPECT_TRUE(ShellConfig::parse("{}")->allowedOrigins().empty());
    auto config = ShellConfig::parse(R"({"allowedOrigins": ["https://App.Example", "http://127.0.0.1:8080/", "https://b.example:443", "http://[::1]:9"]})");
    ASSERT_TRUE(config) << config.error();
    // The host is lower-cased (App.Example becomes app.example) and the trailing slash is dropped.
    // The default https port 443 is removed, while 8080 and 9 are kept, and IPv6 keeps its
    // brackets.
    EXPECT_EQ(config->allowedOrigins(), (std::vector<std::string> { "https://app.example", "http://127.0.0.1:8080", "https://b.example", "http://[::1]:9" }));
    EXPECT_EQ(ShellConfig::originOf(*platform::Url::parse("https://app.example/www/index.html?x#y")), "https://app.example");
    // A file URL yields no origin, so originOf returns an empty string and such a page matches no
    // allowed origin.
    EXPECT_EQ(ShellConfig::originOf(*platform::Url::parse("file:///tmp/www/index.html")), "");
}
