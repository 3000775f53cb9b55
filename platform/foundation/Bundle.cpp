/*
 * Represents a package folder and answers questions about it: its info dictionary, resource paths
 * and localized strings. The main bundle lives in one process-wide pointer behind a mutex. `load`
 * builds every bundle, and `open` and the main-bundle calls wrap it. Resource and string lookups
 * both walk the language folders in the order `localizations` gives, and string tables are parsed
 * once per bundle and kept.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StringsFile.h"

#include <algorithm>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform {

namespace {

std::mutex& mainBundleMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Bundle>& mainBundleStorage()
{
    static std::shared_ptr<Bundle> bundle;
    return bundle;
}

// The folder of the executable, found through the /proc link, or the working folder when that link
// cannot be read.
fs::path executableFolder()
{
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return fs::current_path(error);
    return executable.parent_path();
}

// A resource name is a path inside the package: no absolute names and no "..", so a name that comes
// from a page or a configuration file cannot reach outside the package.
bool isInsidePath(const fs::path& relative)
{
    if (relative.empty() || relative.is_absolute())
        return false;
    for (auto& part : relative) {
        if (part == "..")
            return false;
    }
    return true;
}

}

Bundle::Bundle(fs::path path, json info)
    : m_path(std::move(path))
    , m_info(std::move(info))
{
}

// The stored bundle is checked under the lock, loaded outside it, then checked again. When two
// threads race, both may load, but only the first one stored is kept and every caller gets that
// one. A folder whose Info.plist cannot be read still gives a bundle with an empty info
// dictionary.
std::shared_ptr<Bundle> Bundle::mainBundle()
{
    {
        std::lock_guard lock(mainBundleMutex());
        if (mainBundleStorage())
            return mainBundleStorage();
    }
    auto loaded = load(executableFolder());
    std::shared_ptr<Bundle> bundle = loaded ? loaded.value() : std::shared_ptr<Bundle>(new Bundle(executableFolder(), json::object()));
    std::lock_guard lock(mainBundleMutex());
    if (!mainBundleStorage())
        mainBundleStorage() = bundle;
    return mainBundleStorage();
}

// Callers that already hold the previous main bundle keep it alive through their shared pointer;
// only later calls see the new one.
Status Bundle::setMainBundle(const fs::path& path)
{
    auto loaded = load(path);
    if (!loaded)
        return Status::failure(loaded.error());
    std::lock_guard lock(mainBundleMutex());
    mainBundleStorage() = loaded.value();
    return Status::success();
}

std::shared_ptr<Bundle> Bundle::open(const fs::path& path)
{
    auto loaded = load(path);
    if (!loaded) {
        Log::line(loaded.error());
        return nullptr;
    }
    return loaded.value();
}

Result<std::shared_ptr<Bundle>> Bundle::load(const fs::path& path)
{
    using R = Result<std::shared_ptr<Bundle>>;
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error || !fs::is_directory(absolute, error))
        return R::failure("bundle " + path.string() + " is not a folder");
    // A path given with a trailing separator, such as "/app/Pkg/", normalizes to an empty file
    // name. Dropping it gives "/app/Pkg", so paths built from the bundle path come out the same
    // either way.
    absolute = absolute.lexically_normal();
    if (absolute.has_parent_path() && absolute.filename().empty())
        absolute = absolute.parent_path();

    json info = json::object();
    fs::path infoPath = absolute / "Info.plist";
    // An absent Info.plist is not an error, but one that cannot be parsed or is not a dictionary
    // refuses the whole bundle.
    if (FileManager::fileExists(infoPath)) {
        auto parsed = PropertyList::readFile(infoPath);
        if (!parsed)
            return R::failure(parsed.error());
        if (!parsed->is_object())
            return R::failure(infoPath.string() + ": the top level is not a dictionary");
        info = std::move(parsed.value());
    }
    return std::shared_ptr<Bundle>(new Bundle(std::move(absolute), std::move(info)));
}

json Bundle::objectForInfoDictionaryKey(const std::string& key) const
{
    auto found = m_info.find(key);
    return found == m_info.end() ? json() : *found;
}

std::string Bundle::bundleIdentifier() const
{
    auto identifier = objectForInfoDictionaryKey("CFBundleIdentifier");
    return identifier.is_string() ? identifier.get<std::string>() : std::string();
}

std::vector<std::string> Bundle::localizations() const
{
    std::vector<std::string> others;
    bool hasEnglish = false, hasBase = false;
    std::error_code error;
    // An error while listing ends the loop quietly, keeping the folders found so far.
    for (auto it = fs::directory_iterator(m_path, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        if (it->path().extension() != ".lproj" || !it->is_directory(error))
            continue;
        std::string language = it->path().stem().string();
        if (language == "en")
            hasEnglish = true;
        else if (language == "Base")
            hasBase = true;
        else
            others.push_back(language);
    }
    // Folders "fr", "Base", "de" and "en" come out as en, Base, de, fr.
    std::sort(others.begin(), others.end());
    std::vector<std::string> ordered;
    if (hasEnglish)
        ordered.push_back("en");
    if (hasBase)
        ordered.push_back("Base");
    ordered.insert(ordered.end(), others.begin(), others.end());
    return ordered;
}

std::optional<fs::path> Bundle::pathForResource(const std::string& name, const std::string& extension) const
{
    std::string file = extension.empty() ? name : name + "." + extension;
    // The name and extension are checked after joining, so "../x" or "a/../b" is refused, and an
    // extension may not add a folder.
    if (!isInsidePath(file) || (!extension.empty() && extension.find('/') != std::string::npos))
        return std::nullopt;
    if (FileManager::fileExists(m_path / file))
        return m_path / file;
    for (auto& language : localizations()) {
        fs::path candidate = m_path / (language + ".lproj") / file;
        if (FileManager::fileExists(candidate))
            return candidate;
    }
    return std::nullopt;
}

// A deliberately simple language choice: this simulated device has no language setting, so string
// tables are searched in "en", then "Base", then every other language folder in name order, and the
// first table holding the key answers. A table outside any language folder is searched last.
std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& tableName) const
{
    std::string name = tableName.empty() ? "Localizable" : tableName;
    // A table name that would leave the package skips every lookup and falls through to the
    // fallback below.
    if (isInsidePath(name + ".strings")) {
        std::vector<std::string> places;
        for (auto& language : localizations())
            places.push_back(language + ".lproj/" + name + ".strings");
        places.push_back(name + ".strings");
        for (auto& place : places) {
            auto& entries = table(place);
            auto found = entries.find(key);
            if (found != entries.end())
                return found->second;
        }
    }
    return value.empty() ? key : value;
}

const std::map<std::string, std::string>& Bundle::table(const std::string& relativePath) const
{
    // Every table asked for is kept, a missing or unreadable one as empty, so each file is read
    // and any parse error logged at most once per bundle, and later edits to the file are not
    // seen. The reference returned stays valid because map entries are never erased.
    std::lock_guard lock(m_tablesMutex);
    auto cached = m_tables.find(relativePath);
    if (cached != m_tables.end())
        return cached->second;
    std::map<std::string, std::string> entries;
    fs::path path = m_path / relativePath;
    if (auto contents = FileManager::contentsAtPath(path)) {
        auto parsed = StringsFile::parse(*contents);
        if (parsed)
            entries = std::move(parsed.value());
        else
            Log::line("cannot read string table " + path.string() + ": " + parsed.error());
    }
    return m_tables.emplace(relativePath, std::move(entries)).first->second;
}

}
