/*
 * Maps one application's container root to the fixed folders beneath it. Each accessor only joins
 * path parts and never touches the disk; DeviceFolder::containerFor is what creates the folders.
 */
#pragma once

#include <filesystem>

namespace platform {

// One application's sandbox in the device folder: `containers/<bundle identifier>/`.
class AppContainer {
public:
    explicit AppContainer(std::filesystem::path root)
        : m_root(std::move(root))
    {
    }

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path documents() const { return m_root / "Documents"; }
    std::filesystem::path library() const { return m_root / "Library"; }
    // Preferences and Caches both sit under the "Library" part that library() returns, so renaming
    // that part means changing all three accessors together.
    std::filesystem::path preferences() const { return m_root / "Library" / "Preferences"; }
    std::filesystem::path caches() const { return m_root / "Library" / "Caches"; }
    std::filesystem::path tmp() const { return m_root / "tmp"; }

private:
    std::filesystem::path m_root;
};

}
