#pragma once

#include <filesystem>

namespace hybridtest {

// A fresh folder under the system's temporary folder, removed with everything in it when it goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return m_path / rest; }

private:
    std::filesystem::path m_path;
};

}
