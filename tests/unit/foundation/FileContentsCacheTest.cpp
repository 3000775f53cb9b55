#include "platform/foundation/FileContentsCache.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
using platform::FileContentsCache;

namespace {

// Rewrites the file in place, keeping its inode.
void rewrite(const fs::path& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Waits until the file system's clock has moved past the file's change time, so that a read now is
// one the cache keeps.
void waitUntilSettled(const fs::path& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        struct stat info {};
        timespec now {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > info.st_ctim.tv_sec || (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec > info.st_ctim.tv_nsec))
            return;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the clock never passed the change time of " << path;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}

TEST(FileContentsCache, EveryChangeOfAKeptFileIsSeen)
{
    hybridtest::TempDir dir;
    const fs::path file = dir / "key.pem";
    const std::pair<const char*, std::function<std::optional<std::string>()>> changes[] = {
        { "rewritten in place, same size", [&] { rewrite(file, "BBBB"); return std::optional<std::string>("BBBB"); } },
        { "rewritten in place, longer", [&] { rewrite(file, "AAAAA"); return std::optional<std::string>("AAAAA"); } },
        { "replaced by a renamed file of the same size",
          [&] {
              rewrite(dir / "next", "CCCC");
              fs::rename(dir / "next", file);
              return std::optional<std::string>("CCCC");
          } },
        { "made a link to another file",
          [&] {
              rewrite(dir / "other", "DDDD");
              fs::remove(file);
              fs::create_symlink(dir / "other", file);
              return std::optional<std::string>("DDDD");
          } },
        { "removed", [&] { fs::remove(file); return std::optional<std::string>(); } },
        { "made a folder", [&] { fs::remove(file); fs::create_directory(file); return std::optional<std::string>(); } },
    };
    for (const auto& [name, change] : changes) {
        fs::remove_all(file);
        fs::remove_all(dir / "other");
        rewrite(file, "AAAA");
        waitUntilSettled(file);
        FileContentsCache cache;
        EXPECT_EQ(cache.contentsAtPath(file), "AAAA") << name;
        EXPECT_EQ(cache.contentsAtPath(file), "AAAA") << name << ": kept";
        auto expected = change();
        EXPECT_EQ(cache.contentsAtPath(file), expected) << name;
        EXPECT_EQ(cache.contentsAtPath(file), expected) << name << ": asked again";
    }
}

TEST(FileContentsCache, AFileRewrittenRightAfterItWasReadIsReadAgain)
{
    // Written, read and rewritten with the same size within a millisecond: same inode, same size, the
    // same second. Where the file system's clock is coarse even the change times match, and only not
    // keeping a file read in the tick it changed in tells the two apart.
    hybridtest::TempDir dir;
    const fs::path file = dir / "wrapped.txt";
    FileContentsCache cache;
    for (int round = 0; round < 50; ++round) {
        const std::string first(16, static_cast<char>('a' + round % 26));
        const std::string second(16, static_cast<char>('A' + round % 26));
        rewrite(file, first);
        EXPECT_EQ(cache.contentsAtPath(file), first) << "round " << round;
        rewrite(file, second);
        EXPECT_EQ(cache.contentsAtPath(file), second) << "round " << round;
    }
}

TEST(FileContentsCache, MoreFilesThanItKeepsAreEachAnsweredRight)
{
    hybridtest::TempDir dir;
    FileContentsCache cache(2);
    for (int i = 0; i < 5; ++i)
        rewrite(dir / std::to_string(i), "file " + std::to_string(i));
    waitUntilSettled(dir / "4");
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(cache.contentsAtPath(dir / std::to_string(i)), "file " + std::to_string(i)) << "pass " << pass;
    }
    EXPECT_EQ(cache.contentsAtPath(dir / "missing"), std::nullopt);
}
