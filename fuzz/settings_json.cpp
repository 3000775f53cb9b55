// The device's settings.json: the settings layer's own checks, then those of the layers that read
// their keys from it at start-up.
#include "fuzz/FuzzSupport.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/FileManager.h"
#include "platform/notifications/UserNotificationCenter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto& folder = fuzzScratchFolder();
    FUZZ_CHECK(platform::FileManager::writeAtomically(folder / "settings.json", std::string(reinterpret_cast<const char*>(data), size)),
        "cannot write the settings file");
    auto device = platform::DeviceFolder::open(folder);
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
