#include "app/CApplication.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

#include <glib.h>

using platform::FileManager;

namespace {

std::optional<std::string> bundleVersion()
{
    auto version = platform::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleVersion");
    if (!version.is_string())
        return std::nullopt;
    return version.get<std::string>();
}

}

CApplication& CApplication::sharedApplication()
{
    // Never destroyed: the instance lives until the process ends, and a static local's first
    // initialisation is already safe against concurrent callers.
    static auto* instance = new CApplication;
    return *instance;
}

std::filesystem::path CApplication::documentsDirectory() const
{
    return FileManager::URLsForDirectory(platform::SearchPathDirectory::Documents).back();
}

std::optional<std::filesystem::path> CApplication::bundledWWWDirectory() const
{
    return platform::Bundle::mainBundle()->pathForResource("www", "");
}

std::filesystem::path CApplication::webRuntimeDirectory() const
{
    return documentsDirectory() / "www";
}

std::filesystem::path CApplication::markerPath() const
{
    return documentsDirectory() / "Installed";
}

std::optional<std::string> CApplication::readMarker(const std::filesystem::path& path)
{
    auto contents = FileManager::contentsAtPath(path);
    if (!contents || !g_utf8_validate(contents->data(), static_cast<gssize>(contents->size()), nullptr))
        return std::nullopt;
    return contents;
}

void CApplication::launch()
{
    m_installFailure.reset();
    auto version = bundleVersion();
    auto marker = markerPath();
    if (version && FileManager::fileExists(marker) && readMarker(marker) == version && !installedCopyIsMissing())
        return;

    platform::Log::line("Install...");
    auto installed = webRuntimeDirectory();
    std::error_code error;
    if (FileManager::fileExists(installed) || std::filesystem::is_symlink(installed, error))
        (void)FileManager::removeItem(installed);

    std::string failure;
    if (!installWWWAndApp(&failure)) {
        // The marker keeps its old value, so the next start sees a different version and installs
        // again rather than using a partial copy under the new version.
        platform::Log::line("Install of www failed, it will be repeated at the next start: " + failure);
        m_installFailure = failure;
        return;
    }

    if (!FileManager::fileExists(marker))
        (void)FileManager::createFile(marker);
    if (version && FileManager::fileExists(marker))
        (void)FileManager::writeAtomically(marker, *version);
}

bool CApplication::installedCopyIsMissing() const
{
    // Something removed the installed folder (a user, a cleaner) though the marker still names this
    // version: without a copy every start would show an empty page.
    auto bundled = bundledWWWDirectory();
    return bundled && FileManager::fileExists(*bundled) && !FileManager::fileExists(webRuntimeDirectory());
}

bool CApplication::installWWWAndApp(std::string* failure)
{
    auto bundled = bundledWWWDirectory();
    auto installed = webRuntimeDirectory();
    if (!bundled || !FileManager::fileExists(*bundled))
        return true;
    platform::Log::line("copy www to Documents/www");
    auto status = FileManager::copyItem(*bundled, installed);
    if (!status && failure)
        *failure = status.error();
    return status.ok();
}
