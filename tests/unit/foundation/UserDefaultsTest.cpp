/*
 * Tests a key-value store kept in a property-list file. Values set through one instance are on
 * disk once it is gone and are read by a fresh instance. A failed write stays in memory until
 * synchronize succeeds. The shared instance's file is named after the main bundle's identifier,
 * under the container's Library/Preferences.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using nlohmann::json;
using platform::UserDefaults;

TEST(UserDefaults, ValuesSurviveAFreshReadOfTheFile)
{
    hybridtest::TempDir dir;
    fs::path file = dir / "Library/Preferences/com.example.plist";
    {
        UserDefaults defaults(file);
        defaults.setObject("1.2.3", "installedVersion");
        defaults.setObject({ { "nested", { 1, 2 } } }, "object");
        defaults.setObject(7, "count");
        defaults.setObject("gone soon", "temporary");
        defaults.removeObjectForKey("temporary");
    }
    auto stored = platform::PropertyList::readFile(file);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_FALSE(stored->contains("temporary"));

    UserDefaults reread(file);
    EXPECT_EQ(reread.stringForKey("installedVersion"), "1.2.3");
    EXPECT_EQ(reread.objectForKey("object"), json({ { "nested", { 1, 2 } } }));
    // A number stored as 7 comes back from stringForKey as its text.
    EXPECT_EQ(reread.stringForKey("count"), "7") << "numbers read as text";
    // stringForKey gives nullopt for an object value and for a missing key, while objectForKey
    // gives null.
    EXPECT_EQ(reread.stringForKey("object"), std::nullopt);
    EXPECT_EQ(reread.stringForKey("absent"), std::nullopt);
    EXPECT_TRUE(reread.objectForKey("temporary").is_null());

    reread.setObject(nullptr, "count");
    EXPECT_TRUE(UserDefaults(file).objectForKey("count").is_null()) << "setting null removes the key";
}

TEST(UserDefaults, AFailedWriteIsKeptAndRetriedBySynchronize)
{
    hybridtest::TempDir dir;
    // A file where the Preferences folder should be makes every write fail.
    ASSERT_TRUE(platform::FileManager::writeAtomically(dir / "Preferences", "in the way"));
    fs::path file = dir / "Preferences/app.plist";
    UserDefaults defaults(file);
    defaults.setObject("kept", "key");
    EXPECT_EQ(defaults.stringForKey("key"), "kept");
    // The value is still readable from memory even though the write failed.
    EXPECT_FALSE(defaults.synchronize());

    fs::remove(dir / "Preferences");
    // With the blocking file gone the retry succeeds, which shows the pending value was still
    // held.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(file).stringForKey("key"), "kept");
}

TEST(UserDefaults, StandardDefaultsLiveInTheContainersPreferencesFolder)
{
    hybridtest::TempDir home;
    // Restores the process-wide home directory when the test ends, even after a failed assertion.
    struct RestoreHome {
        fs::path previous = platform::FileManager::homeDirectory();
        ~RestoreHome() { platform::FileManager::setHomeDirectory(previous); }
    } restore;
    platform::FileManager::setHomeDirectory(home.path());
    ASSERT_TRUE(platform::Bundle::setMainBundle(fs::path(HYBRID_SOURCE_DIR) / "tests/unit/foundation/fixtures/Sample.bundle"));

    // The file name comes from the bundle's identifier, and standard() must return the same object
    // on every call.
    auto& defaults = UserDefaults::standard();
    EXPECT_EQ(defaults.filePath(), home / "Library/Preferences/com.example.sample.plist");
    EXPECT_EQ(&defaults, &UserDefaults::standard());
    defaults.setObject(true, "seen");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_TRUE(fs::exists(home / "Library/Preferences/com.example.sample.plist"));
}
