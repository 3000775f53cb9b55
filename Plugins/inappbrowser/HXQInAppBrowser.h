#pragma once

#include "Plugins/inappbrowser/HXQInAppBrowserNavigationDelegate.h"
#include "kestrin/CallResult.h"
#include "kestrin/ShellPlugin.h"
#include "platform/foundation/Url.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <string>

class HXQInAppBrowserViewController;

// The in-app browser plug-in. `open` shows an address in the shell's own web view ("_self"), hands
// it to the system ("_system", and every app-store page), or opens it in a browser screen of its own
// (any other target) with the app name in its title header. The screen's loads and its end reach
// the page as events on the callback of the latest `open` call: "loadstart", "loadstop",
// "loaderror" and, last, "exit". `show`, `hide` and `close` put the screen on and off screen and end
// it; a new page in the main web view ends it too.
class HXQInAppBrowser : public kestrin::ShellPlugin, public HXQInAppBrowserNavigationDelegate {
public:
    HXQInAppBrowser();
    ~HXQInAppBrowser() override;

    // Page actions.
    void open(const kestrin::PluginCommand& command);
    void show(const kestrin::PluginCommand* command);
    void hide(const kestrin::PluginCommand* command);
    void close(const kestrin::PluginCommand* command);
    void injectScriptCode(const kestrin::PluginCommand& command);
    void injectScriptFile(const kestrin::PluginCommand& command);
    void injectStyleCode(const kestrin::PluginCommand& command);
    void injectStyleFile(const kestrin::PluginCommand& command);

    // Runs the bridge-frame script and then the source, wrapped in `wrapper` when there is one, in
    // the browser's page.
    void injectDeferredObject(const nlohmann::json& source, const std::optional<std::string>& wrapper);
    // "InAppBrowser" followed by 1 to 10 decimal digits, and nothing else.
    bool isValidCallbackId(const std::optional<std::string>& callbackId);

    std::optional<nlohmann::json> settingForKey(const std::string& key) const;
    bool isSystemUrl(const std::optional<platform::Url>& url) const;
    void openInKestrinWebView(const std::optional<platform::Url>& url, const std::string& options);
    void openInSystem(const std::optional<platform::Url>& url);
    void openInInAppBrowser(const std::optional<platform::Url>& url, const std::string& options);

    void onAttach() override;
    void onPageReset() override;

    // The screen's navigation delegate.
    bool webViewShouldStartLoad(platform::WebView& webView, const platform::URLRequest& request, platform::NavigationType type,
        bool isMainFrame) override;
    void webViewDidStartLoad(platform::WebView& webView) override;
    void webViewDidFinishLoad(platform::WebView& webView) override;
    void webViewDidFailLoad(platform::WebView& webView, const platform::WebError& error) override;
    void browserExit() override;

    int64_t previousStatusBarStyle() const { return m_previousStatusBarStyle; }
    const std::shared_ptr<HXQInAppBrowserViewController>& inAppBrowserViewController() const { return m_inAppBrowserViewController; }
    const std::optional<std::string>& callbackId() const { return m_callbackId; }

    // The host of the platform's app-store web pages: addresses there always go to the system.
    static constexpr const char* appStoreHost = "itunes.apple.com";
    static constexpr const char* defaultAppName = "第三方应用";
    // The scheme of the addresses by which injected script answers.
    static constexpr const char* resultScheme = "vaq-iab";

private:
    void sendEvent(kestrin::ResultStatus status, nlohmann::json event, bool keep);
    void applyOptions(HXQInAppBrowserViewController& screen, const class HXQInAppBrowserOptions& options);
    // The callback an injection answers on: its reference when that has the accepted form, else none.
    std::optional<std::string> injectionCallback(const kestrin::PluginCommand& command);
    void inject(const kestrin::PluginCommand& command, const char* withCallback, const char* withoutCallback);
    bool answerInjection(const platform::Url& url);
    // Deletes the cookies the options name, one step after the other, then calls `done`.
    void clearCookies(bool all, bool sessionOnly, std::function<void()> done);
    // Screen navigations go in the order of the openings that asked for them (`m_navigations`); one
    // that waits for its cookies to go holds back those behind it.
    void navigateReadyOnes();

    int64_t m_previousStatusBarStyle { -1 };
    std::shared_ptr<HXQInAppBrowserViewController> m_inAppBrowserViewController;
    std::optional<std::string> m_callbackId;
    std::optional<std::regex> m_callbackIdPattern;
    // References injected with a callback whose result has not come back yet; each answers once.
    std::set<std::string> m_injectedCallbacks;
    struct QueuedNavigation {
        std::weak_ptr<HXQInAppBrowserViewController> screen;
        std::optional<platform::Url> url;
        bool ready { false };
    };
    std::deque<std::shared_ptr<QueuedNavigation>> m_navigations;
};
