/*
 * Tests the container file helpers. Standard folders resolve under a home directory, which a
 * scoped guard sets and then restores. Recursive copy refuses a destination that already exists.
 * Removal and folder creation report their failures. Atomic writes replace the contents, keep the
 * file's mode and leave no temporary file behind. Reads give absent for missing files and for
 * folders. The home directory is process-wide state, so the guard's destructor puts the previous
 * value back even when a failed ASSERT returns from the test early.
 */
#include "platform/foundation/FileManager.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::FileManager;
using platform::SearchPathDirectory;

namespace {

// Sets the container for one test and puts the previous one back.
class HomeDirectory {
public:
    // Records the current home before replacing it, so nested guards unwind in reverse order.
    explicit HomeDirectory(const fs::path& home)
        : m_previous(FileManager::homeDirectory())
    {
        FileManager::setHomeDirectory(home);
    }
    ~HomeDirectory() { FileManager::setHomeDirectory(m_previous); }

private:
    fs::path m_previous;
};

// Creates the parent folders first because writeAtomically fails when the folder is missing, as
// the last atomic-write case shows. A failed ASSERT inside this void helper only returns from the
// helper, so the calling test keeps running.
void write(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(FileManager::writeAtomically(path, contents)) << path;
}

}

TEST(FileManager, StandardFoldersLieInTheContainer)
{
    hybridtest::TempDir home;
    HomeDirectory scope(home.path());
    // Caches is nested inside Library, while Temporary maps to tmp directly under the container.
    const std::pair<SearchPathDirectory, fs::path> cases[] = {
        { SearchPathDirectory::Documents, home / "Documents" },
        { SearchPathDirectory::Library, home / "Library" },
        { SearchPathDirectory::Caches, home / "Library/Caches" },
        { SearchPathDirectory::Temporary, home / "tmp" },
    };
    for (auto& [directory, expected] : cases) {
        // Only the last URL is compared, so when several are returned the container entry must
        // come last.
        auto urls = FileManager::URLsForDirectory(directory);
        ASSERT_FALSE(urls.empty());
        EXPECT_EQ(urls.back(), expected);
    }
}

TEST(FileManager, CopiesAFolderWithEverythingInItAndNeverOverAnExistingOne)
{
    hybridtest::TempDir dir;
    write(dir / "from/index.html", "<p>hi</p>");
    write(dir / "from/css/deep/app.css", "body{}");
    // The empty folder shows the copy creates directories itself, not only the parents of files it
    // copies.
    fs::create_directories(dir / "from/empty");

    ASSERT_TRUE(FileManager::copyItem(dir / "from", dir / "to"));
    EXPECT_EQ(FileManager::contentsAtPath(dir / "to/index.html"), "<p>hi</p>");
    EXPECT_EQ(FileManager::contentsAtPath(dir / "to/css/deep/app.css"), "body{}");
    EXPECT_TRUE(FileManager::isDirectory(dir / "to/empty"));

    // A second copy to the same place fails and leaves what is there alone.
    write(dir / "from/index.html", "<p>new</p>");
    auto again = FileManager::copyItem(dir / "from", dir / "to");
    EXPECT_FALSE(again);
    // The error must name the destination so a caller can tell which copy failed.
    EXPECT_NE(again.error().find((dir / "to").string()), std::string::npos) << again.error();
    EXPECT_EQ(FileManager::contentsAtPath(dir / "to/index.html"), "<p>hi</p>");

    // Copying from a source that does not exist must fail without creating the destination.
    auto missing = FileManager::copyItem(dir / "nothing", dir / "other");
    EXPECT_FALSE(missing);
    EXPECT_FALSE(FileManager::fileExists(dir / "other"));
}

TEST(FileManager, RemovesAFolderWithContentsAndReportsWhatIsNotThere)
{
    hybridtest::TempDir dir;
    write(dir / "www/a/b/c.txt", "c");
    ASSERT_TRUE(FileManager::removeItem(dir / "www"));
    EXPECT_FALSE(FileManager::fileExists(dir / "www"));

    // A second removal of the same path fails, and its message names the missing item.
    auto missing = FileManager::removeItem(dir / "www");
    EXPECT_FALSE(missing);
    EXPECT_NE(missing.error().find("www"), std::string::npos);
}

TEST(FileManager, CreatesFoldersWithIntermediatesButNotOverAFile)
{
    hybridtest::TempDir dir;
    EXPECT_TRUE(FileManager::createDirectory(dir / "a/b/c"));
    // Creating a folder that already exists succeeds. A path held by a file, or one passing
    // through a file, fails below.
    EXPECT_TRUE(FileManager::createDirectory(dir / "a/b/c")) << "an existing folder is success";
    EXPECT_TRUE(FileManager::isDirectory(dir / "a/b/c"));

    write(dir / "file", "x");
    EXPECT_FALSE(FileManager::createDirectory(dir / "file"));
    EXPECT_FALSE(FileManager::createDirectory(dir / "file/below"));
}

TEST(FileManager, AtomicWriteReplacesTheWholeFileAndKeepsItsMode)
{
    hybridtest::TempDir dir;
    fs::path file = dir / "data.bin";
    // The file starts at 10000 bytes, so reading back exactly four bytes shows the write truncated
    // the file rather than overwriting its start.
    write(file, std::string(10000, 'a'));
    // The mode is set to 0640 so the later check can show this mode survived the replacement.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);

    const uint8_t bytes[] = { 0, 1, 2, 0xff };
    ASSERT_TRUE(FileManager::writeAtomically(file, std::span<const uint8_t>(bytes)));
    EXPECT_EQ(FileManager::dataAtPath(file), std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    // Without its parent folder the write fails, and the error names the target path.
    auto noFolder = FileManager::writeAtomically(dir / "missing/data.bin", "x");
    EXPECT_FALSE(noFolder);
    EXPECT_NE(noFolder.error().find("missing/data.bin"), std::string::npos);
}

TEST(FileManager, ReadingGivesAbsentForWhatIsNotAReadableFile)
{
    hybridtest::TempDir dir;
    // A missing file and a folder both read as absent, while an empty file reads as an empty
    // string, so absent and empty stay distinct.
    EXPECT_FALSE(FileManager::contentsAtPath(dir / "none"));
    EXPECT_FALSE(FileManager::contentsAtPath(dir.path())) << "a folder has no contents";
    write(dir / "empty", "");
    EXPECT_EQ(FileManager::contentsAtPath(dir / "empty"), "");
}
