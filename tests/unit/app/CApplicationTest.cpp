/*
 * Drives the application's launch-time install of the bundle's www folder into Documents/www,
 * using a fake home folder and bundle inside a temporary folder. Each test sets the bundle version
 * through Info.plist and launches through the fixture. It then checks the log lines that launch
 * wrote, the copied files and the Installed marker, which holds the version last installed. The
 * cases pin down when launch copies, when it leaves things alone, and that a failed copy keeps the
 * old marker so the next start tries again.
 */
#include "app/CApplication.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "tests/unit/app/AppTestBundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using apptest::logLines;
using apptest::readFile;
using apptest::writeFile;
using testing::ElementsAre;
using testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

class CApplicationTest : public testing::Test {
protected:
    // Before each test the home folder is pointed at the temporary one and the bundle gets two www
    // files at version 1. The log goes to a file in the same folder so launch can read back what
    // was written.
    void SetUp() override
    {
        fs::create_directories(home() / "Documents");
        platform::FileManager::setHomeDirectory(home());
        writeFile(bundle() / "www" / "index.html", "<h1>bundled</h1>");
        writeFile(bundle() / "www" / "js" / "app.js", "console.log('app');");
        setVersion("1");
        ASSERT_TRUE(platform::Log::setFile(m_dir / "log.txt"));
    }

    // The main bundle is set again after Info.plist is rewritten, so the new version is seen from
    // then on.
    void setVersion(const std::string& version)
    {
        apptest::writeInfoPlist(bundle(), version);
        ASSERT_TRUE(platform::Bundle::setMainBundle(bundle()).ok());
    }

    // Runs `launch` and answers the log lines it wrote.
    std::vector<std::string> launch()
    {
        // The log's size before launching is the offset given to logLines, so only this launch's
        // lines are returned; a log not yet created counts as offset 0.
        auto before = fs::exists(logPath()) ? fs::file_size(logPath()) : 0;
        CApplication::sharedApplication().launch();
        return logLines(logPath(), before);
    }

    fs::path home() const { return m_dir / "home"; }
    fs::path bundle() const { return m_dir / "Demo.app"; }
    fs::path documents() const { return home() / "Documents"; }
    fs::path installed() const { return documents() / "www"; }
    fs::path marker() const { return documents() / "Installed"; }
    fs::path logPath() const { return m_dir / "log.txt"; }

    hybridtest::TempDir m_dir;
};

TEST_F(CApplicationTest, LocationsFollowTheContainerAndTheBundle)
{
    auto& app = CApplication::sharedApplication();
    // sharedApplication returns the same object each time, so every test here launches one
    // instance and its installFailure carries between launches.
    EXPECT_EQ(&app, &CApplication::sharedApplication());
    EXPECT_EQ(app.documentsDirectory(), documents());
    EXPECT_EQ(app.webRuntimeDirectory(), documents() / "www");
    EXPECT_EQ(app.markerPath(), documents() / "Installed");
    ASSERT_TRUE(app.bundledWWWDirectory().has_value());
    EXPECT_EQ(*app.bundledWWWDirectory(), bundle() / "www");

    // With the bundle's www removed the answer is no value, so the lookup is made again on each
    // call.
    fs::remove_all(bundle() / "www");
    EXPECT_FALSE(app.bundledWWWDirectory().has_value());
}

TEST_F(CApplicationTest, FirstStartCopiesWwwAndRecordsTheVersion)
{
    EXPECT_THAT(launch(), ElementsAre("Install...", "copy www to Documents/www"));
    EXPECT_EQ(readFile(installed() / "index.html"), "<h1>bundled</h1>");
    EXPECT_EQ(readFile(installed() / "js" / "app.js"), "console.log('app');");
    EXPECT_EQ(readFile(marker()), "1");
}

TEST_F(CApplicationTest, SameVersionTouchesNothing)
{
    launch();
    writeFile(installed() / "written-by-page.txt", "kept");
    // The bundle's file changes but the version does not, so an unchanged installed copy shows
    // launch compares versions, not contents.
    writeFile(bundle() / "www" / "index.html", "<h1>changed in the bundle</h1>");

    EXPECT_THAT(launch(), IsEmpty());
    EXPECT_EQ(readFile(installed() / "written-by-page.txt"), "kept");
    EXPECT_EQ(readFile(installed() / "index.html"), "<h1>bundled</h1>");
}

TEST_F(CApplicationTest, NewVersionReplacesTheInstalledCopyWhole)
{
    launch();
    // A file the page left behind must vanish, showing the old copy is removed before copying
    // rather than merged.
    writeFile(installed() / "written-by-page.txt", "stale");
    writeFile(bundle() / "www" / "index.html", "<h1>version 2</h1>");
    setVersion("2");

    EXPECT_THAT(launch(), ElementsAre("Install...", "copy www to Documents/www"));
    EXPECT_FALSE(fs::exists(installed() / "written-by-page.txt"));
    EXPECT_EQ(readFile(installed() / "index.html"), "<h1>version 2</h1>");
    EXPECT_EQ(readFile(marker()), "2");
}

// Every marker that does not hold exactly the version text means "install again".
TEST_F(CApplicationTest, MarkerThatDiffersInAnyWayReinstalls)
{
    struct Case {
        const char* name;
        std::optional<std::string> marker;
    };
    const Case cases[] = {
        { "trailing line end", std::string("1\n") },
        { "leading blank", std::string(" 1") },
        { "byte-order mark", std::string("\xEF\xBB\xBF" "1") },
        { "not UTF-8", std::string("\xFF\xFE") },
        { "empty", std::string() },
        { "other version", std::string("01") },
        { "missing", std::nullopt },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(installed());
        writeFile(installed() / "stale.txt", "left from an earlier install");
        // The previous round left a marker holding 1, so it is removed first; otherwise the
        // "missing" case would still have one.
        fs::remove(marker());
        if (test.marker)
            writeFile(marker(), *test.marker);

        EXPECT_THAT(launch(), ElementsAre("Install...", "copy www to Documents/www"));
        EXPECT_FALSE(fs::exists(installed() / "stale.txt"));
        EXPECT_TRUE(fs::exists(installed() / "index.html"));
        EXPECT_EQ(readFile(marker()), "1");
    }
}

TEST_F(CApplicationTest, BundleWithoutWwwRemovesTheOldCopyAndRecordsTheVersion)
{
    launch();
    fs::remove_all(bundle() / "www");
    setVersion("2");

    // Only the first line appears: there is nothing to copy, yet the old copy is removed and the
    // marker moves to 2.
    EXPECT_THAT(launch(), ElementsAre("Install..."));
    EXPECT_FALSE(fs::exists(installed()));
    EXPECT_EQ(readFile(marker()), "2");
}

// A copy that fails keeps the old marker, so the next start tries again instead of using the partial
// copy under the new version.
TEST_F(CApplicationTest, FailedCopyIsRetriedAtTheNextStart)
{
    launch();
    setVersion("2");
    // A named pipe is a file that cannot be copied, so the copy fails part-way.
    ASSERT_EQ(mkfifo((bundle() / "www" / "pipe").c_str(), 0600), 0);

    // The marker staying at 1 after the failure is what makes the next launch copy again.
    auto lines = launch();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Install...");
    EXPECT_EQ(lines[1], "copy www to Documents/www");
    EXPECT_THAT(lines[2], testing::StartsWith("Install of www failed, it will be repeated at the next start: "));
    EXPECT_EQ(readFile(marker()), "1");

    fs::remove(bundle() / "www" / "pipe");
    EXPECT_THAT(launch(), ElementsAre("Install...", "copy www to Documents/www"));
    EXPECT_EQ(readFile(installed() / "index.html"), "<h1>bundled</h1>");
    EXPECT_EQ(readFile(marker()), "2");
}

TEST_F(CApplicationTest, AnInstalledCopyThatHasGoneIsInstalledAgainUnderTheSameVersion)
{
    launch();
    EXPECT_FALSE(CApplication::sharedApplication().installFailure());
    fs::remove_all(installed());
    EXPECT_THAT(launch(), ElementsAre("Install...", "copy www to Documents/www"));
    EXPECT_EQ(readFile(installed() / "index.html"), "<h1>bundled</h1>");
    EXPECT_THAT(launch(), IsEmpty()) << "an installed copy in place is left alone";

    // The failure is kept for the start-up road, which shows it instead of an empty window.
    fs::remove_all(installed());
    ASSERT_EQ(mkfifo((bundle() / "www" / "pipe").c_str(), 0600), 0);
    launch();
    ASSERT_TRUE(CApplication::sharedApplication().installFailure());
    EXPECT_FALSE(CApplication::sharedApplication().installFailure()->empty());
}

TEST_F(CApplicationTest, FirstStartWhoseCopyFailsWritesNoMarker)
{
    ASSERT_EQ(mkfifo((bundle() / "www" / "pipe").c_str(), 0600), 0);
    launch();
    // No marker existed before, so none is written, and the next start counts as a first start.
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(CApplicationTest, UnwritableDocumentsFolderIsNoCrash)
{
    // A plain file where the documents folder should be: nothing can be created beneath it.
    fs::remove_all(documents());
    writeFile(documents(), "not a folder");

    auto lines = launch();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Install...");
    EXPECT_THAT(lines[2], testing::StartsWith("Install of www failed"));
    // The file standing where the folder should be is left as it was.
    EXPECT_EQ(readFile(documents()), "not a folder");
}

namespace {

// Sets or clears the immutable attribute of a folder: nothing in it can then be removed, even by root.
bool setImmutable(const fs::path& path, bool immutable)
{
    // O_DIRECTORY makes open fail for anything but a folder. The flags are read first so that only
    // the immutable bit changes.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // Either ioctl fails where the file system lacks these attributes or the user lacks the
    // privilege; the descriptor is closed and false returned.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

}

// An old installed copy that cannot be removed makes the copy fail; the old marker stays, so the new
// version is installed at the next start that can remove it.
TEST_F(CApplicationTest, InstalledCopyThatCannotBeRemovedIsRetriedAtTheNextStart)
{
    launch();
    setVersion("2");
    writeFile(bundle() / "www" / "index.html", "<h1>version 2</h1>");
    if (!setImmutable(installed(), true))
        GTEST_SKIP() << "this file system or user cannot make a folder immutable";
    std::vector<std::string> lines;
    {
        // A shared_ptr holding null with a deleter acts as a scope guard. Its deleter clears the
        // immutable bit when the block ends, even if launch throws, so later launches and TempDir
        // can remove the folder.
        std::shared_ptr<void> unlock(nullptr, [&](void*) { setImmutable(installed(), false); });
        lines = launch();
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Install...");
    EXPECT_THAT(lines[2], testing::StartsWith("Install of www failed, it will be repeated at the next start: "));
    EXPECT_EQ(readFile(marker()), "1");

    // The folder is unlocked and the marker is still 1, so this launch installs version 2.
    EXPECT_THAT(launch(), ElementsAre("Install...", "copy www to Documents/www"));
    EXPECT_EQ(readFile(installed() / "index.html"), "<h1>version 2</h1>");
    EXPECT_EQ(readFile(marker()), "2");
}

TEST_F(CApplicationTest, MissingVersionInstallsAtEveryStartAndLeavesTheMarkerEmpty)
{
    // An empty dict has no CFBundleVersion; the marker is written empty, yet the second launch
    // copies again.
    writeFile(bundle() / "Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict></dict></plist>\n");
    ASSERT_TRUE(platform::Bundle::setMainBundle(bundle()).ok());

    EXPECT_THAT(launch(), ElementsAre("Install...", "copy www to Documents/www"));
    EXPECT_EQ(readFile(marker()), "");
    EXPECT_THAT(launch(), ElementsAre("Install...", "copy www to Documents/www"));
}

}
