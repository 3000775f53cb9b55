#pragma once

#include "platform/foundation/Result.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace platform {

// An application package, or a package nested inside one (`HXQBarcodeScanner.bundle`): a folder with
// an `Info.plist` (XML or binary), resources, and string tables in `<language>.lproj` folders.
class Bundle {
public:
    // The application's package, set at start-up. Before that, the folder of the running executable.
    static std::shared_ptr<Bundle> mainBundle();
    static Status setMainBundle(const std::filesystem::path& path);

    // Null when `path` is not a folder or its Info.plist cannot be read (the reason goes to the log).
    static std::shared_ptr<Bundle> open(const std::filesystem::path& path);
    // Like open, with the reason as a value. A folder without Info.plist is a bundle with an empty
    // info dictionary.
    static Result<std::shared_ptr<Bundle>> load(const std::filesystem::path& path);

    const std::filesystem::path& bundlePath() const { return m_path; }
    const nlohmann::json& infoDictionary() const { return m_info; }
    // Null when absent.
    nlohmann::json objectForInfoDictionaryKey(const std::string& key) const;
    // `CFBundleIdentifier`, or empty.
    std::string bundleIdentifier() const;

    // `name.extension` (or `name` when the extension is empty) at the top of the package, then in
    // the language folders. Folders count ("www").
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& extension) const;

    // Looks `key` up in the string table `table` ("Localizable" when empty). An absent key gives
    // `value` when it is not empty, otherwise the key itself.
    std::string localizedString(const std::string& key, const std::string& value = {}, const std::string& table = {}) const;

    // The language folders searched, in order: "en", "Base", then every other one found.
    std::vector<std::string> localizations() const;

private:
    Bundle(std::filesystem::path path, nlohmann::json info);
    const std::map<std::string, std::string>& table(const std::string& name) const;

    std::filesystem::path m_path;
    nlohmann::json m_info;
    mutable std::mutex m_tablesMutex;
    mutable std::map<std::string, std::map<std::string, std::string>> m_tables;
};

}
