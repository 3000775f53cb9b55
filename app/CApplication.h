#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Keeps the installed copy of the web content in step with the application package. At each start
// `launch` compares the package's `CFBundleVersion` with the version recorded in the marker file
// `Installed` in the documents folder; when they differ, the installed `www` is replaced by a fresh
// copy of the package's `www`. The marker is written only once a copy has completed, so a copy that
// failed or was cut short is tried again at the next start instead of staying in use, and an
// installed folder that has gone missing is installed again even when the marker is current.
class CApplication {
public:
    // The single instance, made on first use; safe against concurrent first calls.
    static CApplication& sharedApplication();

    // The version check and, when needed, the installation. Runs synchronously.
    void launch();
    // Copies the package's `www` to the installed web folder when the package has one. False when a
    // copy was attempted and failed, with the reason in `failure`.
    bool installWWWAndApp(std::string* failure = nullptr);

    // The locations, worked out afresh on each call.
    std::filesystem::path documentsDirectory() const;
    std::optional<std::filesystem::path> bundledWWWDirectory() const;
    std::filesystem::path webRuntimeDirectory() const;
    std::filesystem::path markerPath() const;

    // The version text a marker file holds; absent when it is missing, unreadable or not UTF-8.
    static std::optional<std::string> readMarker(const std::filesystem::path& path);
    // Why the last `launch` could not install the web content; absent when it did or had nothing to do.
    const std::optional<std::string>& installFailure() const { return m_installFailure; }

private:
    CApplication() = default;
    // The package has web content, but the installed folder is gone.
    bool installedCopyIsMissing() const;

    std::optional<std::string> m_installFailure;
};
