#pragma once

#include "platform/device/AppContainer.h"
#include "platform/device/DeviceSettings.h"
#include "platform/foundation/Result.h"

#include <filesystem>
#include <memory>
#include <string>

namespace platform {

// The simulated phone's state on disk: `settings.json`, the key chain database, one container per
// application and the control socket. A missing folder is created (owner-only) with default settings.
class DeviceFolder {
public:
    // The error text names the file or folder that failed.
    static Result<std::shared_ptr<DeviceFolder>> open(const std::filesystem::path& path);
    // $XDG_DATA_HOME/hybrid-device, or ~/.local/share/hybrid-device.
    static std::filesystem::path defaultPath();
    // The socket path of a device folder, without opening it (devicectl).
    static std::filesystem::path controlSocketPathFor(const std::filesystem::path& devicePath);

    // The process's device, set at start-up.
    static void setCurrent(std::shared_ptr<DeviceFolder> device);
    static std::shared_ptr<DeviceFolder> current();
    // True when the current device's "missingClasses" lists `className`: the run-time class lookup
    // then finds no such class (installed into ClassLookup by `setCurrent`).
    static bool hidesClass(const std::string& className);

    // The container of an application, with Documents, Library/Preferences, Library/Caches and tmp
    // created. A bundle identifier is a single folder name: "/" and NUL become "_", and "", "." and
    // ".." are prefixed with "_", so an identifier can never reach outside `containers/`. A folder
    // that cannot be created is logged; the caller's later file operations report it again.
    AppContainer containerFor(const std::string& bundleIdentifier);

    const std::filesystem::path& path() const { return m_path; }
    DeviceSettings& settings() { return *m_settings; }
    const DeviceSettings& settings() const { return *m_settings; }
    std::filesystem::path keychainPath() const { return m_path / "keychain.sqlite"; }
    std::filesystem::path controlSocketPath() const { return controlSocketPathFor(m_path); }
    std::filesystem::path containersPath() const { return m_path / "containers"; }

private:
    DeviceFolder(std::filesystem::path path, std::unique_ptr<DeviceSettings> settings);

    std::filesystem::path m_path;
    std::unique_ptr<DeviceSettings> m_settings;
};

}
