#pragma once

#include "kestrin/OrientationPolicy.h"
#include "kestrin/ShellConfig.h"
#include "platform/foundation/Url.h"
#include "platform/uikit/ViewController.h"
#include "platform/webkit/WebViewDelegate.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Timer;
class WebView;
}

namespace kestrin {

class CallQueue;
class ShellPlugin;
class ShellServices;
class ShellWebEngine;

// The shell's view controller: hosts the main web view, reads the configuration file, owns the
// plug-in instances, the call queue and the services object, and loads the start page. Make it (or
// a subclass) with `make<T>()`, which runs the one-time set-up after construction; a subclass that
// replaces the services object overrides `setUp`, calls the base first, then `setShellServices`.
// The view loads under the process-wide UserAgentLock, held until the main web view first finishes
// or fails a page.
class ShellViewController : public platform::ViewController, public OrientationPolicy {
public:
    template<typename T = ShellViewController, typename... Args>
    static std::shared_ptr<T> make(Args&&... args)
    {
        std::shared_ptr<T> controller(new T(std::forward<Args>(args)...));
        static_cast<ShellViewController&>(*controller).runSetUp();
        return controller;
    }
    static std::shared_ptr<ShellViewController> create() { return make<ShellViewController>(); }
    ~ShellViewController() override;

    // The plug-in for a service: made, attached and kept on first use; null when the service is not
    // configured or its class is not registered.
    std::shared_ptr<ShellPlugin> pluginForService(const std::string& serviceName);
    // The start page's URL: the start page's path resolved through the services' `resolveResource`,
    // with its query and fragment carried over; an address with a scheme is taken as it is. Absent
    // when it cannot be resolved.
    std::optional<platform::Url> startPageUrl() const;
    // Resolves a page-relative address (no scheme) like the start page.
    std::optional<platform::Url> resolvePageAddress(const std::string& address) const;
    // Evaluates script in the main page, awaiting a promise, for the control command "eval".
    void evaluateForControl(const std::string& script, std::function<void(bool ok, nlohmann::json result, std::string error)> done);

    std::shared_ptr<ShellServices> shellServices() const { return m_services; }
    void setShellServices(std::shared_ptr<ShellServices> services);
    std::shared_ptr<CallQueue> callQueue() const { return m_callQueue; }
    std::shared_ptr<ShellWebEngine> webEngine() const { return m_webEngine; }
    std::shared_ptr<platform::WebView> webView() const;
    const ShellConfig& config() const { return m_config; }
    const std::map<std::string, std::shared_ptr<ShellPlugin>>& pluginObjects() const { return m_pluginsByClass; }
    const std::string& wwwFolderName() const { return m_wwwFolderName; }
    // The configuration file; the main bundle's shell.json unless set before the view loads.
    void setConfigurationPath(std::filesystem::path path) { m_configurationPath = std::move(path); }
    // A page (HTML text) to show in place of the start page, set before the view loads by an
    // application that already knows its web content cannot be shown.
    void setStartPageReplacement(std::optional<std::string> html) { m_startPageReplacement = std::move(html); }
    // A plain page with a title and one paragraph, both shown as text.
    static std::string messagePage(const std::string& title, const std::string& detail);
    // The main page's load time-out, 20 seconds unless set before the view loads.
    void setLoadTimeout(std::chrono::milliseconds timeout) { m_loadTimeout = timeout; }
    std::chrono::milliseconds loadTimeout() const { return m_loadTimeout; }
    bool isSetUp() const { return m_setUp; }

    // OrientationPolicy: the orientations of Info.plist's UISupportedInterfaceOrientations (all four
    // when it lists none).
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const override;
    bool shouldAutorotate() const override;
    uint32_t supportedInterfaceOrientations() const override;

    // Whether the main web view shows the app's own content: a page of its web folder (the folder the
    // services resolve pages into) or of an origin that the configuration allows. Only such pages
    // may call plug-ins and receive their answers and events.
    bool showsAppContent() const;
    // The control command "eval" is served by the most recently loaded shell view controller.
    static std::shared_ptr<ShellViewController> activeController();

protected:
    ShellViewController();

    // The one-time set-up: the call queue, the services object, the application-state observers,
    // the orientations and the version banner.
    virtual void setUp();

    void viewDidLoad() override;

private:
    class LoadObserver;
    friend class LoadObserver;

    void runSetUp();
    // False when the configuration file is broken; the application is ending then.
    bool readConfiguration();
    static std::string newPageToken();
    std::string contentFolder() const;
    // A page message that starts with this view's token while its main frame shows the app's
    // content; any other is refused with a log line.
    bool acceptsPageMessage(const std::string& body) const;
    void createWebView();
    void attachStartupPlugins();
    void loadStartPage();
    void pageDidStart();
    void pageDidCommit();
    void pageDidFinish();
    void pageDidFail(const platform::WebError& error);
    void releaseUserAgentLock();

    bool m_setUp { false };
    std::shared_ptr<ShellServices> m_services;
    std::shared_ptr<CallQueue> m_callQueue;
    std::shared_ptr<ShellWebEngine> m_webEngine;
    std::shared_ptr<LoadObserver> m_loadObserver;
    ShellConfig m_config;
    std::optional<std::filesystem::path> m_configurationPath;
    std::optional<std::string> m_startPageReplacement;
    std::string m_pageToken;
    std::string m_wwwFolderName { "www" };
    std::map<std::string, std::shared_ptr<ShellPlugin>> m_pluginsByClass;
    std::vector<uint64_t> m_observers;
    uint32_t m_supportedOrientations { 0 };
    std::chrono::milliseconds m_loadTimeout { std::chrono::seconds(20) };
    int64_t m_userAgentToken { 0 };
    int m_errorPageLoads { 0 };
    bool m_showingErrorPage { false };
    // devicectl's evaluations waiting for their result, failed when the page they ran in is left.
    struct ControlEvaluation {
        std::function<void(bool, nlohmann::json, std::string)> done;
        uint64_t commitsAtSend;
    };
    // Fails the waiting evaluations sent before the main view's commit number `sentBeforeCommit`.
    void failControlEvaluations(uint64_t sentBeforeCommit);
    std::map<uint64_t, ControlEvaluation> m_controlEvaluations;
    uint64_t m_nextControlEvaluation { 0 };
    uint64_t m_pageCommits { 0 };
};

}
