/*
 * Tests for payload checking and device-token storage. PushPayload::parse is driven by a table of
 * texts, each either accepted or refused with an error substring, and contentOf and isVisible are
 * checked on small payloads. The DeviceTokenStore tests run in temporary folders. They check that
 * tokens are issued per identifier and kept in a JSON file that only the owner can read or write,
 * and that a damaged store makes tokenFor fail without rewriting the file.
 */
#include "platform/notifications/DeviceTokenStore.h"
#include "platform/notifications/PushPayload.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using nlohmann::json;
using platform::PushPayload;

namespace {

// A payload whose compact JSON is exactly `size` bytes.
std::string payloadOfSize(size_t size)
{
    // The base text is 19 bytes, so size must be at least 19; payloadOfSize(4096) adds 4077 x
    // characters.
    std::string base = R"({"aps":{},"pad":""})";
    return R"({"aps":{},"pad":")" + std::string(size - base.size(), 'x') + "\"}";
}

TEST(PushPayload, AcceptsOnlyObjectsWithAnApsDictionaryUpTo4096Bytes)
{
    struct Case {
        std::string text;
        const char* error; // empty when accepted
    };
    // Surrounding whitespace is allowed, and the size limit counts bytes, with 4096 accepted and
    // 4097 refused. 300000 spaces get the size error rather than "not JSON". A truncated UTF-8
    // sequence and an embedded NUL are both refused.
    const Case cases[] = {
        { R"({"aps":{"alert":"Hi"},"id":1})", "" },
        { "  {\"aps\": {}}\n", "" },
        { payloadOfSize(4096), "" },
        { payloadOfSize(4097), "4097 bytes" },
        { std::string(300000, ' '), "at most 4096" },
        { "", "not JSON" },
        { "{\"aps\":", "not JSON" },
        { "[{\"aps\":{}}]", "not a JSON object" },
        { "\"aps\"", "not a JSON object" },
        { R"({"alert":"Hi"})", "no \"aps\" entry" },
        { R"({"aps":"Hi"})", "\"aps\" entry is not an object" },
        { "{\"aps\":{},\"t\":\"caf\xC3\"}", "not JSON" },
        { std::string("{\"aps\":{}}") + '\0' + "trailing text", "NUL byte" },
        // Within the file-size bound, but so deep that writing it out again would exhaust the stack.
        { "{\"aps\":{},\"x\":" + std::string(120000, '[') + std::string(120000, ']') + "}", "levels deep" },
    };
    for (const auto& c : cases) {
        auto parsed = PushPayload::parse(c.text);
        // An empty error string marks a row that must be accepted.
        if (*c.error == '\0') {
            EXPECT_TRUE(parsed.ok()) << c.text.substr(0, 60) << ": " << parsed.error();
        } else {
            ASSERT_FALSE(parsed.ok()) << c.text.substr(0, 60);
            EXPECT_NE(parsed.error().find(c.error), std::string::npos) << parsed.error();
        }
    }
}

TEST(PushPayload, ContentComesFromTheAlertAndCarriesTheWholePayload)
{
    json simple = { { "aps", { { "alert", "Body only" } } }, { "id", 1 } };
    // A string alert becomes the body with an empty title, and userInfo is the whole payload, not
    // only aps.
    auto content = PushPayload::contentOf(simple);
    EXPECT_EQ(content.body, "Body only");
    EXPECT_EQ(content.title, "");
    EXPECT_EQ(content.userInfo, simple);

    json full = { { "aps", { { "alert", { { "title", "T" }, { "body", "B" } } }, { "category", "chat" } } } };
    content = PushPayload::contentOf(full);
    EXPECT_EQ(content.title, "T");
    EXPECT_EQ(content.body, "B");
    EXPECT_EQ(content.categoryIdentifier, "chat");

    // An alert or a badge makes a payload visible; content-available alone does not.
    EXPECT_TRUE(PushPayload::isVisible(full));
    EXPECT_TRUE(PushPayload::isVisible({ { "aps", { { "badge", 3 } } } }));
    EXPECT_FALSE(PushPayload::isVisible({ { "aps", { { "content-available", 1 } } } }));
}

TEST(DeviceTokenStore, IssuesThirtyTwoRandomBytesOncePerApplicationAndKeepsThemPrivate)
{
    hybridtest::TempDir dir;
    // The first call creates and stores a token. A second call for the same identifier returns the
    // stored one, and another identifier gets a different token.
    auto first = platform::DeviceTokenStore::tokenFor(dir.path(), "org.example.a");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->size(), 32u);
    auto again = platform::DeviceTokenStore::tokenFor(dir.path(), "org.example.a");
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *first);
    auto other = platform::DeviceTokenStore::tokenFor(dir.path(), "org.example.b");
    ASSERT_TRUE(other.ok());
    EXPECT_NE(*other, *first);

    auto file = platform::DeviceTokenStore::storePath(dir.path());
    auto stored = json::parse(*platform::FileManager::contentsAtPath(file));
    // The store maps each bundle identifier to its token written in hex.
    EXPECT_EQ(stored["org.example.a"], platform::DeviceTokenStore::hex(*first));
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Only the owner may read or write the store.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DeviceTokenStore, ADamagedStoreIsAnErrorAndIsNotReplaced)
{
    // The damaged stores are: not JSON, an array, a token that is too short and a token that is
    // not a string.
    const char* damaged[] = { "not json", R"(["list"])", R"({"org.example.a": "abc"})", R"({"org.example.a": 5})" };
    for (const char* text : damaged) {
        hybridtest::TempDir dir;
        auto file = platform::DeviceTokenStore::storePath(dir.path());
        std::filesystem::create_directories(file.parent_path());
        ASSERT_TRUE(platform::FileManager::writeAtomically(file, std::string(text)));
        auto token = platform::DeviceTokenStore::tokenFor(dir.path(), "org.example.a");
        EXPECT_FALSE(token.ok()) << text;
        // The error names the store's path, and the file keeps its damaged content instead of
        // being overwritten with a new token.
        EXPECT_NE(token.error().find(file.string()), std::string::npos) << token.error();
        EXPECT_EQ(*platform::FileManager::contentsAtPath(file), text);
    }
}

}
