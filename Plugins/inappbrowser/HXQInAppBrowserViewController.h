#pragma once

#include "Plugins/inappbrowser/HXQInAppBrowserNavigationDelegate.h"
#include "Plugins/inappbrowser/HXQInAppBrowserOptions.h"
#include "kestrin/OrientationPolicy.h"
#include "kestrin/UserAgentLock.h"
#include "platform/foundation/Url.h"
#include "platform/uikit/ViewController.h"
#include "platform/webkit/WebViewDelegate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestrin {
class PageLoadFilter;
}

namespace platform {
class ActivityIndicator;
class BarButtonItem;
class Label;
class Toolbar;
class WebView;
}

// The app name in the title header of browser screens: absent until the plug-in's first opening,
// which sets it; a screen reads it once, when it is made. One text for the whole process.
std::optional<std::string>& browserAppName();

// The in-app browser's screen: a fixed light grey title header (a back arrow and the app name) over
// a web view. All views are made when the screen is made. The screen loads what the plug-in hands
// it under the process-wide UserAgentLock, which it takes on its first navigation and holds with its
// own agent until it closes; it answers the web view's load questions (links marked for the system
// browser leave the app, top-level loads become the current address) and passes every load question
// and outcome on to its navigation delegate, the plug-in. The address label, bar items and toolbar
// of the original design are kept as fields but never shown.
class HXQInAppBrowserViewController : public platform::ViewController, public platform::WebViewDelegate, public kestrin::OrientationPolicy {
public:
    static std::shared_ptr<HXQInAppBrowserViewController> create(std::string userAgent, std::string prevUserAgent,
        std::shared_ptr<HXQInAppBrowserOptions> browserOptions);
    ~HXQInAppBrowserViewController() override;

    // Layout.
    void setWebViewFrame(const platform::Rect& frame);
    void setCloseButtonTitle(const std::string& title);
    void showLocationBar(bool show);
    void showToolBar(bool show, const std::optional<std::string>& position);
    void rePositionViews();
    float getStatusBarOffset() const;
    // The back arrow: one step back in the history, or close when there is none.
    void webViewGoBack();

    // Navigation.
    void navigateTo(const platform::Url& url);
    void close();
    bool openInSystemBrowser(const platform::Url& url);
    void goBack();
    void goForward();
    void viewDidUnload();

    // UIKit overrides.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    platform::StatusBarStyle preferredStatusBarStyle() const override { return platform::StatusBarStyle::Default; }
    bool prefersStatusBarHidden() const override { return false; }
    bool shouldAutorotate() const override;
    uint32_t supportedInterfaceOrientations() const override;
    bool shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const override;

    // The web view's load callbacks, from the screen's PageLoadFilter.
    bool shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request, platform::NavigationType type,
        bool isMainFrame) override;
    void didStartLoad(platform::WebView& webView) override;
    void didFinishLoad(platform::WebView& webView) override;
    void didFailLoad(platform::WebView& webView, const platform::WebError& error) override;

    const std::optional<platform::Url>& currentURL() const { return m_currentURL; }
    void setCurrentURL(std::optional<platform::Url> url) { m_currentURL = std::move(url); }
    const std::shared_ptr<platform::WebView>& webView() const { return m_webView; }
    const std::shared_ptr<platform::BarButtonItem>& closeButton() const { return m_closeButton; }
    const std::shared_ptr<platform::Label>& addressLabel() const { return m_addressLabel; }
    const std::shared_ptr<platform::BarButtonItem>& backButton() const { return m_backButton; }
    const std::shared_ptr<platform::BarButtonItem>& forwardButton() const { return m_forwardButton; }
    const std::shared_ptr<platform::ActivityIndicator>& spinner() const { return m_spinner; }
    const std::shared_ptr<platform::Toolbar>& toolbar() const { return m_toolbar; }
    const std::shared_ptr<platform::Label>& titleLabel() const { return m_titleLabel; }
    std::shared_ptr<kestrin::OrientationPolicy> orientationDelegate() const { return m_orientationDelegate.lock(); }
    void setOrientationDelegate(std::weak_ptr<kestrin::OrientationPolicy> delegate) { m_orientationDelegate = std::move(delegate); }
    std::shared_ptr<HXQInAppBrowserNavigationDelegate> navigationDelegate() const { return m_navigationDelegate.lock(); }
    void setNavigationDelegate(std::weak_ptr<HXQInAppBrowserNavigationDelegate> delegate) { m_navigationDelegate = std::move(delegate); }

    // For tests and the plug-in: what the screen was made with and the lock it holds.
    const std::string& userAgent() const { return m_userAgent; }
    const std::string& prevUserAgent() const { return m_prevUserAgent; }
    kestrin::UserAgentLock::Token userAgentLockToken() const { return m_userAgentLockToken; }
    const std::shared_ptr<HXQInAppBrowserOptions>& browserOptions() const { return m_browserOptions; }
    bool isWaitingForAgentLock() const { return m_waitingRequest.has_value(); }

private:
    HXQInAppBrowserViewController(std::string userAgent, std::string prevUserAgent, std::shared_ptr<HXQInAppBrowserOptions> browserOptions);
    void createViews();
    void createTitleHeader();
    void updateHistoryButtons();
    // Hands the delegate a load finish that still waits for the page's body check.
    void sendPendingFinish();
    void agentLockArrived(kestrin::UserAgentLock::Token token);

    std::string m_userAgent;
    std::string m_prevUserAgent;
    kestrin::UserAgentLock::Token m_userAgentLockToken { 0 };
    std::shared_ptr<HXQInAppBrowserOptions> m_browserOptions;
    std::shared_ptr<kestrin::PageLoadFilter> m_webViewDelegate;
    std::optional<platform::Url> m_currentURL;
    std::shared_ptr<platform::WebView> m_webView;
    std::shared_ptr<platform::BarButtonItem> m_closeButton;
    std::shared_ptr<platform::Label> m_addressLabel;
    std::shared_ptr<platform::BarButtonItem> m_backButton;
    std::shared_ptr<platform::BarButtonItem> m_forwardButton;
    std::shared_ptr<platform::ActivityIndicator> m_spinner;
    std::shared_ptr<platform::Toolbar> m_toolbar;
    std::shared_ptr<platform::Label> m_titleLabel;
    std::weak_ptr<kestrin::OrientationPolicy> m_orientationDelegate;
    std::weak_ptr<HXQInAppBrowserNavigationDelegate> m_navigationDelegate;

    // The one request that waits for the lock; a later navigation replaces its address.
    std::optional<platform::URLRequest> m_waitingRequest;
    bool m_closed { false };
    bool m_finishPending { false };
    uint64_t m_finishGeneration { 0 };
};
