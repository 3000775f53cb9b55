/*
 * Keeps one preferences dictionary per file in memory and writes it through to a property list.
 * `standard` derives the file from the bundle identifier and caches one instance per path for the
 * whole process. The constructor loads the file if it exists. The mutators take the instance
 * mutex, change `m_values`, set `m_dirty` and call `writeLocked`. `writeLocked` clears the flag
 * only after a successful write, which is why `synchronize` can retry a failed one.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <glib.h>
#include <map>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::json;

namespace platform {

UserDefaults& UserDefaults::standard()
{
    static std::mutex mutex;
    // Never destroyed: references handed out stay valid for the whole process.
    static auto* instances = new std::map<fs::path, std::unique_ptr<UserDefaults>>;

    std::string identifier = Bundle::mainBundle()->bundleIdentifier();
    // An identifier that is empty or could name a path outside the Preferences folder is replaced
    // by the program name.
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." || identifier == "..")
        identifier = g_get_prgname() ? g_get_prgname() : "application";
    fs::path file = FileManager::URLsForDirectory(SearchPathDirectory::Library).back() / "Preferences" / (identifier + ".plist");

    std::lock_guard lock(mutex);
    // Instances are keyed by file path, so a changed home or bundle gets a new instance, and
    // earlier references keep using their own file.
    auto& instance = (*instances)[file];
    if (!instance)
        instance = std::make_unique<UserDefaults>(file);
    return *instance;
}

UserDefaults::UserDefaults(fs::path file)
    : m_file(std::move(file))
    , m_values(json::object())
{
    if (!FileManager::fileExists(m_file))
        return;
    auto stored = PropertyList::readFile(m_file);
    // A file that cannot be read or is not a dictionary leaves the defaults empty; the next change
    // then overwrites that file.
    if (stored && stored->is_object())
        m_values = std::move(stored.value());
    else
        Log::line("cannot read the preferences " + m_file.string() + ": " + (stored ? std::string("not a dictionary") : stored.error()));
}

json UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_values.find(key);
    return found == m_values.end() ? json() : *found;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const
{
    json value = objectForKey(key);
    if (value.is_string())
        return value.get<std::string>();
    // Booleans read as "1" or "0"; numbers read as their JSON text, so 3.5 gives "3.5".
    if (value.is_boolean())
        return value.get<bool>() ? "1" : "0";
    if (value.is_number())
        return value.dump();
    return std::nullopt;
}

void UserDefaults::setObject(const json& value, const std::string& key)
{
    if (value.is_null()) {
        removeObjectForKey(key);
        return;
    }
    // Refuse what the property list cannot hold before it reaches the stored values.
    if (auto check = PropertyList::toXml(value); !check) {
        Log::line("cannot store the preference \"" + key + "\": " + check.error());
        return;
    }
    std::lock_guard lock(m_mutex);
    m_values[key] = value;
    m_dirty = true;
    writeLocked();
}

void UserDefaults::removeObjectForKey(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    // Removing a key that is not there writes nothing.
    if (m_values.erase(key) == 0)
        return;
    m_dirty = true;
    writeLocked();
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    return writeLocked().ok();
}

Status UserDefaults::writeLocked()
{
    if (!m_dirty)
        return Status::success();
    // The parent folder is created first; if that fails, its status is returned as the write
    // result and `m_dirty` stays set.
    auto created = FileManager::createDirectory(m_file.parent_path());
    auto written = created ? PropertyList::writeFile(m_file, m_values) : created;
    if (!written) {
        Log::line("cannot save the preferences: " + written.error());
        return written;
    }
    m_dirty = false;
    return Status::success();
}

}
