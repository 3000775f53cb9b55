#pragma once

#include "platform/uikit/ApplicationDelegate.h"

#include <memory>

namespace kestrin {

class ShellViewController;

// The shell's application-delegate base. Its constructor is the shell's initializer: it sets the
// shared cookie storage to accept all cookies and installs a shared URL cache of 8 MiB in memory
// and 32 MiB on disk ("nsurlcache"). Its launch handler makes the window, shows `shellController`
// (a plain ShellViewController when none is set) and answers true.
class ShellAppDelegate : public platform::ApplicationDelegate {
public:
    ShellAppDelegate();
    ~ShellAppDelegate() override;

    bool didFinishLaunchingWithOptions(platform::Application& application, const nlohmann::json& options) override;
    // Posts ShellOpenUrlNotification with the URL and answers true.
    bool openURL(platform::Application& application, const platform::Url& url, const nlohmann::json& options) override;
    // Empties the shared URL cache.
    void didReceiveMemoryWarning(platform::Application& application) override;
    // Every window allows all four orientations.
    uint32_t supportedInterfaceOrientationsForWindow(platform::Application& application, platform::Window* window) override;

    std::shared_ptr<ShellViewController> shellController() const { return m_shellController; }
    void setShellController(std::shared_ptr<ShellViewController> controller) { m_shellController = std::move(controller); }

    static constexpr uint64_t urlCacheMemoryCapacity = 8 * 1024 * 1024;
    static constexpr uint64_t urlCacheDiskCapacity = 32 * 1024 * 1024;

private:
    std::shared_ptr<ShellViewController> m_shellController;
};

}
