/*
 * Tests that log text is escaped so outside input cannot start a new line. It also checks that
 * long text is cut on a character boundary with its full size noted, and that the log file ends up
 * owner-only with its earlier lines kept.
 */
#include "platform/foundation/Log.h"

#include "platform/foundation/FileManager.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::Log;

TEST(Log, OutsideTextCannotForgeALineOrFillTheLog)
{
    // Control characters, quotes and backslashes become escapes, while valid multi-byte UTF-8
    // passes through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        { "Encryptor", "Encryptor" },
        { "a\nkestrin: forged line", "a\\nkestrin: forged line" },
        { "tab\tcr\r\"q\" back\\slash", "tab\\tcr\\r\\\"q\\\" back\\\\slash" },
        { std::string("nul\0bel\x07" "del\x7f", 12), "nul\\x00bel\\x07del\\x7f" },
        { "caf\xC3\xA9 \xE2\x9C\x93", "caf\xC3\xA9 \xE2\x9C\x93" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Log::printable(text), expected);

    // 5 * 1024 * 1024 is 5242880, the byte count shown after the eight kept characters.
    std::string huge(5 * 1024 * 1024, 'x');
    EXPECT_EQ(Log::printable(huge, 8), "xxxxxxxx... (5242880 bytes)");
    // A cut never splits a character.
    EXPECT_EQ(Log::printable("ab\xC3\xA9\xC3\xA9", 3), "ab... (6 bytes)");
}

// A new log file is made owner-only, and one that is there already with a wider mode is tightened,
// its earlier lines kept.
TEST(Log, TheLogFileIsOwnerOnlyWhetherNewOrThereAlready)
{
    hybridtest::TempDir dir;
    ASSERT_TRUE(platform::FileManager::createFile(dir / "old.log", "earlier\n"));
    ASSERT_EQ(chmod((dir / "old.log").c_str(), 0644), 0);
    // old.log starts at 0644 holding one line, so it must be tightened and appended to, not
    // truncated.
    for (const char* name : { "app.log", "old.log" }) {
        auto path = dir / name;
        // A umask of 022 would leave a new file readable by others, so the 0600 check shows
        // setFile narrows the mode itself.
        mode_t old = umask(022);
        bool opened = Log::setFile(path);
        umask(old);
        ASSERT_TRUE(opened) << name;
        Log::line("written");
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
        EXPECT_NE(platform::FileManager::contentsAtPath(path).value_or("").find("written\n"), std::string::npos) << name;
    }
    // rfind at position 0 checks that the file still begins with its earlier line.
    EXPECT_EQ(platform::FileManager::contentsAtPath(dir / "old.log").value_or("").rfind("earlier\n", 0), 0u);
}
