/*
 * Tests how a device folder is opened and kept. The folder is created owner-only with default
 * settings, and settings.json is read and validated. Updates merge into the file as it is at that
 * moment, and each app gets a container folder with a sanitised name. The tests also cover the
 * default location derived from XDG_DATA_HOME, readers and writers on several threads, and a
 * current device that stays alive through process exit. Settings are written with
 * FileManager::writeAtomically and read back with FileManager::contentsAtPath, so assertions check
 * what lies on disk. A scoped helper sets or unsets an environment variable and restores its
 * earlier value when the scope ends.
 */
#include "platform/device/DeviceFolder.h"

#include "platform/foundation/FileManager.h"
#include "tests/support/TempDir.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using platform::DeviceFolder;
using platform::FileManager;

namespace {

void writeSettings(const fs::path& device, const std::string& text)
{
    // The folder is created first so the settings file has a parent.
    fs::create_directories(device);
    // ASSERT_TRUE in a void helper returns only from the helper; the calling test carries on after
    // a failed write.
    ASSERT_TRUE(FileManager::writeAtomically(device / "settings.json", text));
}

// Sets (or unsets) an environment variable for one test.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const char* value)
        : m_name(name)
    {
        // The old value is copied into m_old before setenv, since the pointer getenv returned may
        // not survive the change.
        if (const char* old = std::getenv(name))
            m_old = old;
        // A null value unsets the variable, so a test can check the case where it is absent.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Puts back the earlier state: the old value if there was one, otherwise no variable at all.
    ~EnvironmentVariable() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    // Points at the caller's string, which must outlive this object; string literals do.
    const char* m_name;
    std::optional<std::string> m_old;
};

}

TEST(DeviceFolder, AMissingFolderIsCreatedOwnerOnlyWithDefaultSettings)
{
    hybridtest::TempDir dir;
    auto device = DeviceFolder::open(dir / "phone");
    ASSERT_TRUE(device) << device.error();
    EXPECT_EQ((*device)->path(), dir / "phone");
    struct stat info {};
    ASSERT_EQ(stat((dir / "phone").c_str(), &info), 0);
    // Owner-only: read, write and search for the owner, nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto& settings = (*device)->settings();
    EXPECT_EQ(settings.systemVersion(), "12.0");
    EXPECT_EQ(settings.screenWidth(), 375);
    EXPECT_EQ(settings.screenHeight(), 667);
    EXPECT_EQ(settings.statusBarHeight(), 20);
    EXPECT_EQ(settings.openUrlMode(), "open");
    auto written = json::parse(*FileManager::contentsAtPath(dir / "phone/settings.json"));
    // The defaults are written out too, so the file equals DeviceSettings::defaults() exactly.
    EXPECT_EQ(written, platform::DeviceSettings::defaults());

    EXPECT_EQ((*device)->keychainPath(), dir / "phone/keychain.sqlite");
    EXPECT_EQ((*device)->controlSocketPath(), dir / "phone/control.sock");
}

TEST(DeviceFolder, ReadsSettingsAndKeepsKeysOfOtherLayers)
{
    hybridtest::TempDir dir;
    // biometry is not a key that these getters read; it must survive a read and a rewrite
    // untouched.
    writeSettings(dir / "phone", R"({"systemVersion": "9.3", "screenWidth": 320, "biometry": {"enrolled": true}})");
    auto device = DeviceFolder::open(dir / "phone");
    ASSERT_TRUE(device) << device.error();
    auto& settings = (*device)->settings();
    EXPECT_EQ(settings.systemVersion(), "9.3");
    EXPECT_EQ(settings.screenWidth(), 320);
    EXPECT_EQ(settings.screenHeight(), 667) << "an absent key has its default";
    EXPECT_EQ(settings.raw()["biometry"]["enrolled"], true);

    // The patch merges: the nested biometry object is updated, and the null deletes screenWidth so
    // that it falls back to 375.
    ASSERT_TRUE(settings.update({ { "biometry", { { "enrolled", false } } }, { "screenWidth", nullptr } }));
    auto reopened = DeviceFolder::open(dir / "phone");
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->settings().raw()["biometry"]["enrolled"], false);
    EXPECT_EQ((*reopened)->settings().screenWidth(), 375) << "a null in the patch removes the key";
    EXPECT_EQ((*reopened)->settings().systemVersion(), "9.3");

    // openUrlMode is validated. "launch" is refused, and neither memory nor the file changes; the
    // file is checked through the second instance after a reload.
    auto refused = settings.update({ { "openUrlMode", "launch" } });
    EXPECT_FALSE(refused);
    EXPECT_EQ(settings.openUrlMode(), "open");
    ASSERT_TRUE((*reopened)->settings().reload());
    EXPECT_EQ((*reopened)->settings().openUrlMode(), "open") << "a refused update writes nothing";
}

TEST(DeviceFolder, BrokenSettingsAreAnErrorNamingTheFileAndAreLeftAlone)
{
    // Each case is file text and a word that the error must contain. Example: statusBarHeight 101
    // fails against screenHeight 100, so the bar is checked against the screen height.
    const std::pair<std::string, const char*> cases[] = {
        { "{ not json", "not valid JSON" },
        { std::string("{\"systemVersion\": \"9.3\"}") + '\0' + "{\"screenWidth\": -1}", "NUL byte" },
        { R"({"screenWidth": 1e12})", "screenWidth" },
        { R"({"screenHeight": 8193})", "screenHeight" },
        { "[1, 2]", "not a JSON object" },
        { R"({"systemVersion": 12})", "systemVersion" },
        { R"({"screenHeight": -1})", "screenHeight" },
        { R"({"statusBarHeight": "20"})", "statusBarHeight" },
        { R"({"openUrlMode": "browser"})", "openUrlMode" },
        { R"({"screenWidth": 1e-300})", "screenWidth" },
        { R"({"screenWidth": 0.4, "screenHeight": 0.4})", "screenWidth" },
        { R"({"statusBarHeight": 1e9})", "statusBarHeight" },
        { R"({"screenHeight": 100, "statusBarHeight": 101})", "statusBarHeight" },
        { R"({"missingClasses": "LAContext"})", "missingClasses" },
        { R"({"missingClasses": ["LAContext", 5]})", "missingClasses" },
    };
    for (auto [text, reason] : cases) {
        hybridtest::TempDir dir;
        writeSettings(dir / "phone", text);
        auto device = DeviceFolder::open(dir / "phone");
        ASSERT_FALSE(device) << text;
        EXPECT_NE(device.error().find((dir / "phone/settings.json").string()), std::string::npos) << device.error();
        EXPECT_NE(device.error().find(reason), std::string::npos) << device.error();
        // The file is compared byte for byte, including any embedded NUL, so a failed open must
        // never rewrite it.
        EXPECT_EQ(FileManager::contentsAtPath(dir / "phone/settings.json"), text) << "never a silent reset";
    }

    hybridtest::TempDir dir;
    ASSERT_TRUE(FileManager::writeAtomically(dir / "file", "x"));
    // A regular file at the device path cannot be opened as a device folder.
    EXPECT_FALSE(DeviceFolder::open(dir / "file"));
}

// An update changes only the keys it names, on the file as it is now: what was changed by hand since
// the device was read stays. A file that cannot be read is refused and left as it is.
TEST(DeviceSettings, AnUpdateKeepsHandEditsOfTheFileAndRefusesAFileItCannotRead)
{
    hybridtest::TempDir dir;
    auto device = DeviceFolder::open(dir / "phone");
    ASSERT_TRUE(device) << device.error();
    auto& settings = (*device)->settings();
    const fs::path file = dir / "phone/settings.json";
    // Imitates a hand edit made after opening: an unknown key, a nested object and a changed
    // screenWidth.
    json edited = settings.raw();
    edited["addedByHand"] = "kept";
    edited["biometry"] = { { "lockout", true } };
    edited["screenWidth"] = 320;
    writeSettings(dir / "phone", edited.dump());

    // The update reads the file again, so the hand edits stay next to the new camera key.
    ASSERT_TRUE(settings.update({ { "camera", { { "permission", "denied" } } } }));
    json expected = edited;
    expected["camera"] = { { "permission", "denied" } };
    EXPECT_EQ(json::parse(*FileManager::contentsAtPath(file)), expected);
    EXPECT_EQ(settings.raw()["camera"]["permission"], "denied");
    EXPECT_EQ(settings.screenWidth(), 375) << "the running device keeps what it read";

    const std::pair<const char*, std::function<void()>> unreadable[] = {
        { "half written", [&] { writeSettings(dir / "phone", R"({"screenWidth": 3)"); } },
        { "a bad value of this layer", [&] { writeSettings(dir / "phone", R"({"screenWidth": "wide"})"); } },
        { "a NUL byte", [&] { writeSettings(dir / "phone", std::string("{}") + '\0' + "x"); } },
        { "removed", [&] { fs::remove(file); } },
    };
    for (const auto& [name, breakIt] : unreadable) {
        breakIt();
        // For the removed file this is an empty optional, so the check below also asserts that the
        // update does not create the file again.
        const auto before = FileManager::contentsAtPath(file);
        auto refused = settings.update({ { "camera", { { "permission", "granted" } } } });
        ASSERT_FALSE(refused) << name;
        EXPECT_NE(refused.error().find(file.string()), std::string::npos) << name << ": " << refused.error();
        EXPECT_EQ(FileManager::contentsAtPath(file), before) << name << ": the file is left as it was";
        // The same settings object runs through every case, and its in-memory camera value stays
        // "denied" throughout.
        EXPECT_EQ(settings.raw()["camera"]["permission"], "denied") << name;
    }
}

TEST(DeviceFolder, AnExistingFolderOpenToOthersIsMadeOwnerOnly)
{
    hybridtest::TempDir dir;
    writeSettings(dir / "phone", "{}");
    // 0755 opens the folder to group and others; open narrows it back to 0700.
    ASSERT_EQ(chmod((dir / "phone").c_str(), 0755), 0);
    ASSERT_TRUE(DeviceFolder::open(dir / "phone"));
    struct stat info {};
    ASSERT_EQ(stat((dir / "phone").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(DeviceFolder, ContainersAreCreatedWithTheirFoldersAndStayInsideTheDevice)
{
    hybridtest::TempDir dir;
    // The temporary directory itself is the device here, so containers land directly under it.
    auto device = DeviceFolder::open(dir.path());
    ASSERT_TRUE(device);
    auto container = (*device)->containerFor("com.example.app");
    EXPECT_EQ(container.root(), dir / "containers/com.example.app");
    for (auto& folder : { container.documents(), container.library(), container.preferences(), container.caches(), container.tmp() })
        EXPECT_TRUE(fs::is_directory(folder)) << folder;

    // Each identifier must map to one folder name under containers: slashes become underscores,
    // and an empty name or exactly ".." gets a leading underscore.
    const std::pair<std::string, std::string> hostile[] = {
        { "../../escape", ".._.._escape" },
        { "..", "_.." },
        { "", "_" },
        { "/abs/path", "_abs_path" },
    };
    for (auto& [identifier, folder] : hostile) {
        auto odd = (*device)->containerFor(identifier);
        EXPECT_EQ(odd.root(), dir / "containers" / folder) << identifier;
    }
    // "../../escape" taken literally under containers would resolve to the parent of dir; nothing
    // may appear there.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape"));
}

TEST(DeviceFolder, DefaultPathFollowsXdgDataHome)
{
    {
        EnvironmentVariable data("XDG_DATA_HOME", "/data/home");
        // With an absolute XDG_DATA_HOME, the device sits in its hybrid-device subfolder.
        EXPECT_EQ(DeviceFolder::defaultPath(), "/data/home/hybrid-device");
    }
    // An unset, empty or relative XDG_DATA_HOME is ignored, and .local/share under HOME is used
    // instead.
    for (const char* ignored : { static_cast<const char*>(nullptr), "", "relative/dir" }) {
        EnvironmentVariable data("XDG_DATA_HOME", ignored);
        EnvironmentVariable home("HOME", "/home/tester");
        EXPECT_EQ(DeviceFolder::defaultPath(), "/home/tester/.local/share/hybrid-device") << (ignored ? ignored : "unset");
    }
}

TEST(DeviceSettings, ReadersOnOtherThreadsSeeWholeUpdatesWhileTheFileStaysWhole)
{
    hybridtest::TempDir dir;
    auto device = DeviceFolder::open(dir / "phone");
    ASSERT_TRUE(device) << device.error();
    auto& settings = (*device)->settings();
    // Two states whose keys belong together: a reader must never see one key of each.
    const json small = { { "screenWidth", 320 }, { "screenHeight", 568 }, { "biometry", { { "fingers", { "a" } }, { "lockout", false } } } };
    const json large = { { "screenWidth", 375 }, { "screenHeight", 667 }, { "biometry", { { "fingers", { "a", "b" } }, { "lockout", true } } } };
    // A state counts as consistent only if all four values come from the same one of the two
    // states; any mix counts as torn.
    auto consistent = [](const json& values) {
        double width = values.value("screenWidth", 0.0);
        double height = values.value("screenHeight", 0.0);
        auto& biometry = values["biometry"];
        if (width == 320)
            return height == 568 && biometry["fingers"].size() == 1 && biometry["lockout"] == false;
        return width == 375 && height == 667 && biometry["fingers"].size() == 2 && biometry["lockout"] == true;
    };
    // Starting from small makes the snapshot taken before the loop show width 320.
    ASSERT_TRUE(settings.update(small));

    std::atomic<bool> stop = false;
    std::atomic<int> torn = 0;
    std::atomic<int> reads = 0;
    std::vector<std::thread> readers;
    // Three threads take snapshots in a loop while the main thread switches between the two whole
    // states.
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                auto snapshot = settings.snapshot();
                if (!consistent(*snapshot))
                    ++torn;
                ++reads;
            }
        });
    // The file on disk is always a whole state too, never half written.
    readers.emplace_back([&] {
        while (!stop) {
            auto text = FileManager::contentsAtPath(dir / "phone/settings.json");
            // Parsing with exceptions off marks half-written text as discarded, which counts as
            // torn; a missing file reads as an empty string and counts as torn too.
            auto values = json::parse(text.value_or(""), nullptr, false);
            if (values.is_discarded() || !consistent(values))
                ++torn;
        }
    });
    auto before = settings.snapshot();
    // 200 rounds alternate large and small; round 199 is odd, so small is the last state written.
    for (int round = 0; round < 200; ++round)
        ASSERT_TRUE(settings.update(round % 2 ? small : large));
    // A second writer on another thread: updates take turns, none is lost.
    std::thread writer([&] { EXPECT_TRUE(settings.update({ { "systemVersion", "10.3" } })); });
    writer.join();
    stop = true;
    for (auto& reader : readers)
        reader.join();

    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
    // A snapshot is held through a pointer and does not change after later updates.
    EXPECT_EQ((*before)["screenWidth"], 320) << "a snapshot taken earlier stays as it was";
    EXPECT_EQ(settings.systemVersion(), "10.3");
    EXPECT_EQ(settings.screenWidth(), 320);
    EXPECT_EQ(settings.raw()["biometry"]["fingers"].size(), 1u);
}

// Background work that looks a class up while the process ends (the fingerprint plug-in's queued calls
// did, after the bridge fuzz) used to read the current device after exit had freed it, and crashed.
// An exit handler registered before the device is first set runs after exit has destroyed what was
// made later, so it asks for the device at the moment such work would.
TEST(DeviceFolder, TheCurrentDeviceOutlivesTheEndOfTheProcess)
{
    hybridtest::TempDir dir;
    // The threadsafe style runs the death test in a freshly executed child, without the threads
    // and state left by other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                auto device = platform::DeviceFolder::current();
                (void)platform::DeviceFolder::hidesClass("LAContext");
                // Exit codes tell the outcomes apart: 0 if the device is still readable with its
                // default version, 4 if not, 3 if opening failed; _Exit also skips any handlers
                // and destructors still pending.
                std::_Exit(device && device->settings().systemVersion() == "12.0" ? 0 : 4);
            });
            auto device = platform::DeviceFolder::open(dir / "device");
            if (!device.ok())
                std::_Exit(3);
            platform::DeviceFolder::setCurrent(device.value());
            device = platform::Result<std::shared_ptr<platform::DeviceFolder>>::failure("given away");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}
