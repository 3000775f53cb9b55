#pragma once

#include "platform/foundation/Result.h"

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace platform {

// The application's preferences: one property list at
// `<home>/Library/Preferences/<bundle identifier>.plist`. Every change is written through at once
// (atomically), so nothing is lost when the process ends; `synchronize` retries a write that failed.
// Safe to use from any thread.
class UserDefaults {
public:
    // The defaults of the current home directory and main bundle; a new home or bundle (set at
    // start-up, or by tests) gives a fresh instance read from its own file.
    static UserDefaults& standard();
    // Defaults kept in one given file (tests and tools).
    explicit UserDefaults(std::filesystem::path file);

    // Null when absent.
    nlohmann::json objectForKey(const std::string& key) const;
    // Strings as they are, numbers and booleans as text; absent otherwise.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // A null value removes the key.
    void setObject(const nlohmann::json& value, const std::string& key);
    void removeObjectForKey(const std::string& key);
    // Writes what is not yet on disk. False (with a log line) when the file cannot be written.
    bool synchronize();

    const std::filesystem::path& filePath() const { return m_file; }

private:
    Status writeLocked();

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    nlohmann::json m_values;
    bool m_dirty { false };
};

}
