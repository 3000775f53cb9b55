/*
 * Opens a device folder on disk, making it exist and owner-only before loading its settings. It
 * keeps the process's current device behind a mutex so any thread can read it. setCurrent also
 * installs hidesClass into ClassLookup once, and hidesClass consults the current device's settings
 * on every missing-class query. containerFor turns a bundle identifier into one folder name under
 * containers and creates its standard subfolders.
 */
#include "platform/device/DeviceFolder.h"

#include "platform/foundation/ClassLookup.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

#include <cstdlib>
#include <glib.h>
#include <mutex>

namespace fs = std::filesystem;

namespace platform {

namespace {

// Never destroyed: work on the background queue may still ask for the device while the process ends
// (a plug-in's queued call looking a class up), and must not meet a freed device.
std::mutex& currentMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<DeviceFolder>& currentStorage()
{
    // A heap shared_ptr that is never freed, for the reason above. current() copies it under the
    // mutex, so a caller keeps its device alive even if setCurrent replaces it.
    static auto* device = new std::shared_ptr<DeviceFolder>;
    return *device;
}

// For example, "a/b" becomes "a_b", ".." becomes "_.." and "" becomes "_", so the result is always
// one ordinary path component.
std::string containerName(const std::string& bundleIdentifier)
{
    std::string name = bundleIdentifier;
    for (char& c : name) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        name = "_" + name;
    return name;
}

}

DeviceFolder::DeviceFolder(fs::path path, std::unique_ptr<DeviceSettings> settings)
    : m_path(std::move(path))
    , m_settings(std::move(settings))
{
}

Result<std::shared_ptr<DeviceFolder>> DeviceFolder::open(const fs::path& path)
{
    using R = Result<std::shared_ptr<DeviceFolder>>;
    std::error_code error;
    // lexically_normal removes "." and ".." parts. A path that ends in a separator, such as
    // "/x/dev/", then has an empty filename; the lines below strip it, so the stored path is
    // "/x/dev".
    fs::path absolute = fs::absolute(path, error).lexically_normal();
    // An empty path is refused outright, whatever absolute() made of it.
    if (error || path.empty())
        return R::failure("device folder " + path.string() + ": not a usable path");
    if (absolute.filename().empty())
        absolute = absolute.parent_path();

    if (!fs::exists(absolute, error)) {
        if (auto created = FileManager::createDirectory(absolute); !created)
            return R::failure("cannot create the device folder: " + created.error());
        // The folder holds one user's key chain and control socket: owner-only.
        fs::permissions(absolute, fs::perms::owner_all, error);
    } else if (!fs::is_directory(absolute, error)) {
        return R::failure("device folder " + absolute.string() + " is not a folder");
    } else if ((fs::status(absolute, error).permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
        // A folder made by hand (or by an older build) may be open to others; the key chain and the
        // cookie database inside it must not be.
        fs::permissions(absolute, fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove, error);
        if (error)
            return R::failure("cannot make the device folder " + absolute.string() + " owner-only: " + error.message());
    }

    // DeviceSettings::load writes defaults when the file is missing; an unreadable or invalid file
    // fails the whole open.
    auto settings = DeviceSettings::load(absolute / "settings.json");
    if (!settings)
        return R::failure(settings.error());
    return std::shared_ptr<DeviceFolder>(new DeviceFolder(absolute, std::move(settings.value())));
}

fs::path DeviceFolder::defaultPath()
{
    // Per the XDG base-folder rules, an unset, empty or relative XDG_DATA_HOME means ~/.local/share.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME set to "/data" gives a folder under /data; a relative value such as "data", or
    // an empty one, falls through to HOME.
    if (dataHome && *dataHome && fs::path(dataHome).is_absolute())
        return fs::path(dataHome) / "hybrid-device";
    const char* home = std::getenv("HOME");
    // An unset or empty HOME falls back to the home folder that GLib reports.
    fs::path homePath = home && *home ? fs::path(home) : fs::path(g_get_home_dir());
    return homePath / ".local" / "share" / "hybrid-device";
}

fs::path DeviceFolder::controlSocketPathFor(const fs::path& devicePath)
{
    return devicePath / "control.sock";
}

void DeviceFolder::setCurrent(std::shared_ptr<DeviceFolder> device)
{
    {
        std::lock_guard lock(currentMutex());
        currentStorage() = std::move(device);
    }
    // Installed only on the first setCurrent. The filter reads current() at each lookup, so a
    // later device needs no reinstall, and a cleared device makes it hide nothing.
    static std::once_flag filterInstalled;
    std::call_once(filterInstalled, [] { ClassLookup::setMissingClassFilter(&DeviceFolder::hidesClass); });
}

bool DeviceFolder::hidesClass(const std::string& className)
{
    auto device = current();
    if (!device)
        return false;
    // A snapshot keeps the values fixed for this scan, even if another thread updates the settings
    // meanwhile.
    auto settings = device->settings().snapshot();
    auto missing = settings->find("missingClasses");
    if (missing == settings->end() || !missing->is_array())
        return false;
    for (const auto& name : *missing) {
        if (name.is_string() && name.get<std::string>() == className)
            return true;
    }
    return false;
}

std::shared_ptr<DeviceFolder> DeviceFolder::current()
{
    std::lock_guard lock(currentMutex());
    return currentStorage();
}

AppContainer DeviceFolder::containerFor(const std::string& bundleIdentifier)
{
    AppContainer container(containersPath() / containerName(bundleIdentifier));
    // A folder that cannot be created is only logged, and the container is still returned, so one
    // failure does not stop the others.
    for (auto& folder : { container.documents(), container.preferences(), container.caches(), container.tmp() }) {
        if (auto created = FileManager::createDirectory(folder); !created)
            Log::line(created.error());
    }
    return container;
}

}
