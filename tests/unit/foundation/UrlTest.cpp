/*
 * Tests URL parsing, which lower-cases the scheme and decodes the path, and its refusal of text
 * that would read back as a different URL. It also covers resolving relative references, building
 * file URLs from local paths, and percent escaping and decoding.
 */
#include "platform/foundation/Url.h"

#include <gtest/gtest.h>

using platform::Url;

TEST(Url, ParsesTheParts)
{
    // The scheme is lower-cased but the host's case is kept. path() decodes %20, while
    // encodedPath() and query() keep their escapes.
    auto url = Url::parse("HTTPS://user@Example.com:8443/a%20b/c.html?x=1&y=%2F#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a b/c.html");
    EXPECT_EQ(url->encodedPath(), "/a%20b/c.html");
    EXPECT_EQ(url->query(), "x=1&y=%2F");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_TRUE(url->hasQuery());
    EXPECT_FALSE(url->isFileUrl());

    auto bare = Url::parse("about:blank");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->scheme(), "about");
    EXPECT_EQ(bare->path(), "blank");
    EXPECT_FALSE(bare->hasQuery());
    EXPECT_FALSE(bare->hasFragment());
    // A URL with no port reports -1.
    EXPECT_EQ(bare->port(), -1);

    // Then URLs whose text would read as another URL: a path starting with "//" and no host once dot
    // segments are removed (it used to parse with an empty absoluteString), and hosts whose escapes
    // decode to "/" or a blank (host "a/b", but the text "https://a/b/x" loads host "a").
    const char* invalid[] = { "", "no scheme here", "/absolute/path", "http://exa mple.com/", "http://[::1/",
        "file:/..//etc/passwd", "x:/.//a", "https://a%2Fb/x", "https://b%20c/x" };
    for (auto text : invalid)
        EXPECT_FALSE(Url::parse(text)) << text;
}

TEST(Url, ResolvesReferencesAgainstABase)
{
    auto base = Url::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    // The base and expected results follow the reference-resolution examples of RFC 3986: ".."
    // beyond the root stops at the root, and an empty reference gives the base.
    const std::pair<const char*, const char*> cases[] = {
        { "g", "http://a/b/c/g" },
        { "./g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" },
        { "//g", "http://g" },
        { "?y", "http://a/b/c/d;p?y" },
        { "#s", "http://a/b/c/d;p?q#s" },
        { "../../g", "http://a/g" },
        { "../../../../g", "http://a/g" },
        { "", "http://a/b/c/d;p?q" },
        { "https://other/x", "https://other/x" },
    };
    for (auto [reference, expected] : cases) {
        auto resolved = base->resolve(reference);
        ASSERT_TRUE(resolved) << reference;
        EXPECT_EQ(resolved->absoluteString(), expected) << reference;
    }
}

TEST(Url, FileUrlsRoundTripLocalPaths)
{
    // Spaces, # and ? in a path are escaped so they stay part of the file name. A directory URL
    // always ends in a slash.
    const std::tuple<const char*, bool, const char*> cases[] = {
        { "/tmp/www/index.html", false, "file:///tmp/www/index.html" },
        { "/tmp/my docs/a#b?.html", false, "file:///tmp/my%20docs/a%23b%3F.html" },
        { "/tmp/www", true, "file:///tmp/www/" },
        { "/tmp/www/", true, "file:///tmp/www/" },
        { "/tmp/caf\u00e9", false, "file:///tmp/caf%C3%A9" },
    };
    for (auto [path, isDirectory, expected] : cases) {
        auto url = Url::fileUrl(path, isDirectory);
        EXPECT_EQ(url.absoluteString(), expected) << path;
        EXPECT_TRUE(url.isFileUrl());
        std::string back = url.filePath().string();
        // One trailing slash is dropped from each side before comparing, since a directory URL
        // adds one.
        if (isDirectory && back.back() == '/')
            back.pop_back();
        std::string original = path;
        if (original.back() == '/')
            original.pop_back();
        EXPECT_EQ(back, original);
    }
    // Resolving against a directory URL keeps its last segment, and filePath leaves out the query.
    // A URL that is not a file URL gives an empty path.
    auto page = Url::fileUrl("/srv/www/", true).resolve("index.html?x=1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->filePath(), "/srv/www/index.html");
    EXPECT_TRUE(Url::parse("https://example.com/a")->filePath().empty());
}

TEST(Url, PercentEscapingAndDecoding)
{
    const std::tuple<std::string, std::string, std::string> escapes[] = {
        { "a b&c=d/e", "", "a%20b%26c%3Dd%2Fe" },
        { "a b&c=d/e", "/", "a%20b%26c%3Dd/e" },
        { "-._~AZaz09", "", "-._~AZaz09" },
        { "\u00e9", "", "%C3%A9" },
        { std::string("x\0y", 3), "", "x%00y" },
    };
    // The second field lists characters left unescaped. Unreserved characters are never escaped,
    // and NUL is escaped like any other byte.
    for (auto& [plain, allowed, escaped] : escapes)
        EXPECT_EQ(Url::percentEscape(plain, allowed), escaped) << plain;

    // Decoding accepts lower-case hex and leaves + alone. A short escape, a non-hex escape and an
    // escape that decodes to NUL all fail.
    EXPECT_EQ(Url::percentDecode("a%20b%2fc%C3%A9"), "a b/c\u00e9");
    EXPECT_EQ(Url::percentDecode("plain+text"), "plain+text");
    EXPECT_FALSE(Url::percentDecode("bad%2"));
    EXPECT_FALSE(Url::percentDecode("bad%zz"));
    EXPECT_FALSE(Url::percentDecode("nul%00byte"));
}
