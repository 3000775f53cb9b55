/*
 * Opens a fixture package and checks its binary Info.plist, resource lookup by name and extension
 * (including a bundle nested inside it), and localized string lookup across language folders and
 * table formats. It also checks that broken or missing packages are refused with an error. The
 * last test replaces the process-wide main bundle, so later users of the main bundle see the
 * fixture.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/FileManager.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using platform::Bundle;

namespace {

// The fixture is found from the source directory given at build time, so the tests read it in
// place.
const fs::path sample = fs::path(HYBRID_SOURCE_DIR) / "tests/unit/foundation/fixtures/Sample.bundle";

}

TEST(Bundle, ReadsTheInfoDictionaryOfABinaryInfoPlist)
{
    auto bundle = Bundle::open(sample);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundlePath(), sample);
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.sample");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion"), "1.2.3");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("UISupportedInterfaceOrientations").size(), 2u);
    EXPECT_TRUE(bundle->objectForInfoDictionaryKey("NoSuchKey").is_null());

    // The nested bundle is itself a resource with the extension "bundle". Opened on its own, it
    // resolves its resources inside its own folder.
    auto nested = Bundle::open(*bundle->pathForResource("HXQBarcodeScanner", "bundle"));
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->bundleIdentifier(), "com.example.scanner");
    EXPECT_EQ(nested->pathForResource("scan", "png"), sample / "HXQBarcodeScanner.bundle/scan.png");
}

TEST(Bundle, FindsResourcesByNameAndExtension)
{
    auto bundle = Bundle::open(sample);
    ASSERT_TRUE(bundle);
    // A name may carry a subfolder, and strings tables are also found inside language folders. A
    // bare "index" outside www, a name climbing out with "..", an absolute path or an empty name
    // all give no path.
    const std::tuple<const char*, const char*, std::optional<fs::path>> cases[] = {
        { "www", "", sample / "www" },
        { "www/index", "html", sample / "www/index.html" },
        { "Localizable", "strings", sample / "en.lproj/Localizable.strings" },
        { "Alerts", "strings", sample / "fr.lproj/Alerts.strings" },
        { "index", "html", std::nullopt },
        { "missing", "png", std::nullopt },
        { "../Sample.bundle/Info", "plist", std::nullopt },
        { "/etc/passwd", "", std::nullopt },
        { "", "", std::nullopt },
    };
    for (auto& [name, extension, expected] : cases)
        EXPECT_EQ(bundle->pathForResource(name, extension), expected) << name << "." << extension;
}

TEST(Bundle, LooksUpLocalizedStringsInEnglishThenBaseThenOtherLanguages)
{
    auto bundle = Bundle::open(sample);
    ASSERT_TRUE(bundle);
    // This order decides which table wins when a key appears in more than one language.
    EXPECT_EQ(bundle->localizations(), (std::vector<std::string> { "en", "Base", "fr" }));
    // An absent key gives the value argument if it is non-empty, else the key itself. A missing
    // table or a table path escaping its folder also falls back to the key.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        // key, value, table, expected
        { "Done", "", "", "Finished" },            // en wins over Base
        { "BaseOnly", "", "", "From Base" },        // UTF-16 text table
        { "FrenchOnly", "", "", "Seulement" },      // property-list table
        { "Quote", "", "", "She said \"hi\"\n" },
        { "Smile", "", "", "\u263A" },
        { "OnlyKey", "", "", "OnlyKey" },
        { "Absent", "", "", "Absent" },             // an absent key gives the key
        { "Absent", "Fallback", "", "Fallback" },
        { "Warn", "", "Alerts", "Attention" },
        { "Close", "", "NoSuchTable", "Close" },
        { "Close", "", "../fr.lproj/Alerts", "Close" },
    };
    for (auto& [key, value, table, expected] : cases)
        EXPECT_EQ(bundle->localizedString(key, value, table), expected) << key << " in " << table;
}

TEST(Bundle, BrokenOrMissingPackagesAreClearErrors)
{
    hybridtest::TempDir dir;
    fs::create_directories(dir / "Broken.bundle");
    // The plist is cut off mid-dictionary. load reports an error naming the file, while open only
    // answers empty.
    ASSERT_TRUE(platform::FileManager::writeAtomically(dir / "Broken.bundle/Info.plist", "<plist><dict>"));
    auto broken = Bundle::load(dir / "Broken.bundle");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("Broken.bundle/Info.plist"), std::string::npos) << broken.error();
    EXPECT_FALSE(Bundle::open(dir / "Broken.bundle"));

    EXPECT_FALSE(Bundle::load(dir / "Absent.bundle"));
    EXPECT_FALSE(Bundle::setMainBundle(dir / "Absent.bundle"));

    // A package with no Info.plist still loads, with an empty dictionary and an empty identifier.
    fs::create_directories(dir / "Bare.bundle");
    auto bare = Bundle::load(dir / "Bare.bundle");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_TRUE((*bare)->infoDictionary().empty());
    EXPECT_EQ((*bare)->bundleIdentifier(), "");
}

TEST(Bundle, TheMainBundleIsTheOneSetAtStartUp)
{
    // Some main bundle must already exist here; setMainBundle then replaces it for the rest of the
    // process.
    ASSERT_TRUE(Bundle::mainBundle()) << "there is a main bundle before start-up";
    ASSERT_TRUE(Bundle::setMainBundle(sample));
    EXPECT_EQ(Bundle::mainBundle()->bundleIdentifier(), "com.example.sample");
}
