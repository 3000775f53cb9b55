#pragma once

#include "platform/foundation/Result.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace platform {

// The simulated device's settings: `settings.json` in the device folder. The keys this layer knows
// have typed getters with defaults; every other layer reads its own keys from `snapshot()` ("biometry",
// "camera", "notifications", ...). A file that is not a JSON object, or a known key of the wrong kind,
// is an error naming the file, never a silent reset.
//
// Any thread may read and update. Each update swaps in a new immutable value after the file has been
// replaced atomically, so a reader sees all of one update or none of it; read several related keys
// from one `snapshot()`, because two getter calls may straddle an update.
class DeviceSettings {
public:
    // Reads `file`; a missing file is written with the defaults.
    static Result<std::unique_ptr<DeviceSettings>> load(const std::filesystem::path& file);

    // The defaults as written to a new settings file.
    static nlohmann::json defaults();
    // The largest screen side in points: larger screens would ask the window for surfaces no display
    // can hold.
    static constexpr int MaximumScreenSide = 8192;
    // The smallest: one point, drawn as one pixel.
    static constexpr int MinimumScreenSide = 1;

    std::string systemVersion() const;      // "systemVersion", default "12.0"
    double screenWidth() const;             // "screenWidth" in points, default 375
    double screenHeight() const;            // "screenHeight" in points, default 667
    double statusBarHeight() const;         // "statusBarHeight" in points, default 20
    std::string openUrlMode() const;        // "openUrlMode": "open" (default) or "log"
    double foundationVersionNumber() const; // "foundationVersion", default 1556.0

    // Every key as it is now; the value never changes, later updates make a new one.
    std::shared_ptr<const nlohmann::json> snapshot() const;
    // A copy of the snapshot.
    nlohmann::json raw() const { return *snapshot(); }

    // Applies a JSON merge patch (RFC 7396) to the settings and to the file as it is now, which is
    // replaced atomically: keys the patch does not name stay as they are in each. A file that cannot be
    // read, or a patch that leaves a known key of the wrong kind, is refused and changes nothing.
    Status update(const nlohmann::json& mergePatch);
    // Reads the file again (after another process changed it).
    Status reload();

    const std::filesystem::path& filePath() const { return m_file; }

private:
    DeviceSettings(std::filesystem::path file, nlohmann::json values);
    // The file's values, refused as `load` refuses them.
    static Result<nlohmann::json> read(const std::filesystem::path& file);
    static Status validate(const nlohmann::json& values, const std::filesystem::path& file);
    void replace(nlohmann::json values);

    const std::filesystem::path m_file;
    // Writers take turns (read, patch, write the file, swap); readers only copy the pointer.
    std::mutex m_writeMutex;
    mutable std::mutex m_valuesMutex;
    std::shared_ptr<const nlohmann::json> m_values;
};

}
