// The device's settings.json: the settings layer's own checks, then those of the layers that read
// their keys from it at start-up.
#include "fuzz/FuzzSupport.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/FileManager.h"
#include "platform/notifications/UserNotificationCenter.h"

// Each input becomes the settings.json of a device folder; the settings layer must accept it
// before the other layers read it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The one folder made for the process serves every input, and each run writes settings.json in
    // it anew.
    const auto& folder = fuzzScratchFolder();
    FUZZ_CHECK(platform::FileManager::writeAtomically(folder / "settings.json", std::string(reinterpret_cast<const char*>(data), size)),
        "cannot write the settings file");
    auto device = platform::DeviceFolder::open(folder);
    // A file the settings layer rejects ends the run here, so only accepted settings reach the
    // later checks.
    if (!device.ok())
        return 0;
    const auto& settings = device.value()->settings();
    (void)settings.systemVersion();
    (void)settings.screenWidth();
    (void)settings.screenHeight();
    (void)settings.statusBarHeight();
    (void)settings.openUrlMode();
    (void)settings.foundationVersionNumber();
    // The calls below that take no folder or settings argument run with this device made current;
    // it is cleared again before the run returns.
    platform::DeviceFolder::setCurrent(device.value());
    (void)platform::UserNotificationCenter::permissionFromSettings();
    (void)platform::CaptureDevice::checkSettings();
    (void)platform::CaptureDevice::accessGrantedFromSettings(settings.raw(), settings.filePath());
    auto cameras = platform::CaptureDevice::camerasFromSettings(settings.raw(), folder, settings.filePath());
    if (cameras.ok()) {
        for (const auto& camera : cameras.value()) {
            // Cameras without a picture sequence have no pattern to check.
            if (!camera.sequence)
                continue;
            // The pattern GStreamer formats holds the number as its only conversion.
            std::string pattern = camera.sequence->printfPattern();
            size_t conversions = 0;
            // After each '%' the search resumes two characters on, so an escaped "%%" is skipped
            // whole. For "frame-%05d%%.jpg", the '%' at 6 counts, the "%%" at 10 does not, and the
            // count is 1.
            for (size_t at = pattern.find('%'); at != std::string::npos; at = pattern.find('%', at + 2)) {
                if (pattern.compare(at, 2, "%%") != 0)
                    conversions++;
            }
            FUZZ_CHECK(conversions == 1, "a picture sequence's pattern holds other conversions", pattern);
        }
    }
    // Clears the current device so this input's folder is not left in place for the next run.
    platform::DeviceFolder::setCurrent(nullptr);
    return 0;
}
