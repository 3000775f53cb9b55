// The device's settings.json: the settings layer's own checks, then those of the layers that read
// their keys from it at start-up.
#include "fuzz/FuzzCheck.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/FileManager.h"
#include "platform/notifications/UserNotificationCenter.h"

#include <cstdlib>
#include <unistd.h>

namespace {

std::filesystem::path& deviceFolder()
{
    static std::filesystem::path path;
    return path;
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-settings.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        abort();
    deviceFolder() = pattern;
    // The folder goes with the process, however it ends.
    std::atexit([] { std::error_code ignored; std::filesystem::remove_all(deviceFolder(), ignored); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto file = deviceFolder() / "settings.json";
    FUZZ_CHECK(platform::FileManager::writeAtomically(file, std::string(reinterpret_cast<const char*>(data), size)), "cannot write the settings file");
    auto device = platform::DeviceFolder::open(deviceFolder());
    if (!device.ok())
        return 0;
    const auto& settings = device.value()->settings();
    (void)settings.systemVersion();
    (void)settings.screenWidth();
    (void)settings.screenHeight();
    (void)settings.statusBarHeight();
    (void)settings.openUrlMode();
    (void)settings.foundationVersionNumber();
    platform::DeviceFolder::setCurrent(device.value());
    (void)platform::UserNotificationCenter::permissionFromSettings();
    platform::DeviceFolder::setCurrent(nullptr);
    return 0;
}
