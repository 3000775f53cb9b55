/*
 * Tests a reader that keeps a bounded number of files open between calls. One test checks that a
 * cached file is never served stale after it is rewritten, replaced, relinked, removed or turned
 * into a folder. Another checks that the open-descriptor count stays at the capacity and drops
 * back when the reader is destroyed. The last checks that refused paths come with a reason. The
 * helpers rewrite files in place, keeping the inode, so file identity alone cannot reveal a
 * change.
 */
#include "platform/foundation/FileReader.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::FileReader;

namespace {

// Rewrites the file in place, keeping its inode.
void rewrite(const fs::path& path, const std::string& contents)
{
    // Truncating through a stream keeps the same inode, unlike writing a new file and renaming it
    // over the old one.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// The contents, or absent when the file cannot be read.
std::optional<std::string> read(FileReader& reader, const fs::path& path)
{
    auto contents = reader.contentsAtPath(path);
    // Turns the result into an optional so EXPECT_EQ can compare it with text or nullopt. The
    // error text is dropped.
    return contents ? std::optional(*contents) : std::nullopt;
}

size_t openDescriptors()
{
    // Counts entries in /proc/self/fd, so it works only on Linux. The iterator's own descriptor is
    // counted too, but that happens on both sides of each comparison.
    return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

}

TEST(FileReader, EveryChangeOfAFileReadBeforeIsSeen)
{
    hybridtest::TempDir dir;
    const fs::path file = dir / "key.pem";
    using Expected = std::optional<std::string>;
    // Each entry changes the file and returns what a fresh read must then give. An empty optional
    // means the file must not be readable.
    const std::pair<const char*, std::function<Expected()>> changes[] = {
        { "unchanged", [&] { return Expected("AAAA"); } },
        { "rewritten in place, same size", [&] { rewrite(file, "BBBB"); return Expected("BBBB"); } },
        { "rewritten in place, longer", [&] { rewrite(file, std::string(10000, 'L')); return Expected(std::string(10000, 'L')); } },
        { "rewritten in place, shorter", [&] { rewrite(file, "S"); return Expected("S"); } },
        { "emptied", [&] { rewrite(file, ""); return Expected(""); } },
        { "replaced by a renamed file of the same size",
          [&] {
              // The replacement has the same size as the original, so only the inode tells it
              // apart.
              rewrite(dir / "next", "CCCC");
              fs::rename(dir / "next", file);
              return Expected("CCCC");
          } },
        { "made a link to another file",
          [&] {
              rewrite(dir / "other", "DDDD");
              fs::remove(file);
              // The path now resolves through a symlink, so the reader must follow it to a
              // different file.
              fs::create_symlink(dir / "other", file);
              return Expected("DDDD");
          } },
        { "removed", [&] { fs::remove(file); return Expected(); } },
        { "made a folder", [&] { fs::remove(file); fs::create_directory(file); return Expected(); } },
    };
    for (const auto& [name, change] : changes) {
        // remove_all clears whatever the previous case left, whether a file, a link or a folder. A
        // new reader for each case keeps the cases apart.
        fs::remove_all(file);
        fs::remove_all(dir / "other");
        rewrite(file, "AAAA");
        FileReader reader;
        // Two reads before the change put the file in the reader's cache. Two reads after it check
        // that neither answer is stale.
        EXPECT_EQ(read(reader, file), "AAAA") << name;
        EXPECT_EQ(read(reader, file), "AAAA") << name << ": read again";
        auto expected = change();
        EXPECT_EQ(read(reader, file), expected) << name;
        EXPECT_EQ(read(reader, file), expected) << name << ": asked again";
    }
}

TEST(FileReader, AFileRewrittenRightAfterItWasReadIsReadAgain)
{
    // Written, read and rewritten with the same size within a millisecond: the same inode, the same
    // size, the same second, and on a file system with a coarse clock the same change time too.
    hybridtest::TempDir dir;
    const fs::path file = dir / "wrapped.txt";
    FileReader reader;
    // Fifty rounds raise the chance that a write and the next read fall within one clock tick.
    // Each round's letters differ from the previous round's, so a stale answer cannot pass.
    for (int round = 0; round < 50; ++round) {
        const std::string first(16, static_cast<char>('a' + round % 26));
        const std::string second(16, static_cast<char>('A' + round % 26));
        rewrite(file, first);
        EXPECT_EQ(read(reader, file), first) << "round " << round;
        rewrite(file, second);
        EXPECT_EQ(read(reader, file), second) << "round " << round;
    }
}

TEST(FileReader, KeepsAtMostItsCapacityOfFilesOpenAndClosesThemWhenItGoes)
{
    hybridtest::TempDir dir;
    for (int i = 0; i < 5; ++i)
        rewrite(dir / std::to_string(i), "file " + std::to_string(i));
    const size_t before = openDescriptors();
    {
        // With a capacity of 2, five files read in three passes force files to be evicted and
        // reopened repeatedly.
        FileReader reader(2);
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(read(reader, dir / std::to_string(i)), "file " + std::to_string(i)) << "pass " << pass;
        }
        // A missing file is not kept open, so the count must be exactly the capacity.
        EXPECT_EQ(read(reader, dir / "missing"), std::nullopt);
        EXPECT_EQ(openDescriptors(), before + 2);
    }
    // Leaving the scope destroys the reader, which must close every descriptor it held.
    EXPECT_EQ(openDescriptors(), before);
}

TEST(FileReader, SaysWhyAFileCannotBeRead)
{
    hybridtest::TempDir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A missing path reports the system's error text. A folder, a FIFO and a device file are
    // refused as not regular. A plain read-only open of a FIFO with no writer would block, and
    // reading /dev/zero would never end.
    const std::pair<fs::path, const char*> cases[] = {
        { dir / "missing", "No such file or directory" },
        { dir / "folder", "not a regular file" },
        { dir / "fifo", "not a regular file" },
        { "/dev/zero", "not a regular file" },
    };
    FileReader reader;
    for (const auto& [path, reason] : cases) {
        auto contents = reader.contentsAtPath(path);
        ASSERT_FALSE(contents) << path;
        EXPECT_EQ(contents.error(), reason) << path;
    }
}
