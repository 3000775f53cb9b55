#pragma once

#include "platform/foundation/Url.h"
#include "platform/webkit/URLRequest.h"

#include <memory>
#include <optional>

namespace platform {
class WebView;
}

namespace kestrin {

// The shell's main web-view engine: the main web view and its loading, as plug-ins see it.
class ShellWebEngine {
public:
    static std::shared_ptr<ShellWebEngine> create(std::shared_ptr<platform::WebView> webView);

    // Loads a request in the main web view.
    void loadPage(const platform::URLRequest& request);
    // Whether the engine can load this URL (a scheme WebKit knows or one the shell registered).
    bool canLoad(const platform::Url& url) const;
    void evaluateScript(const std::string& js);

    // The URL of the main web view's current request; absent before its first load.
    std::optional<platform::Url> currentUrl() const;
    std::shared_ptr<platform::WebView> webView() const { return m_webView; }

private:
    explicit ShellWebEngine(std::shared_ptr<platform::WebView> webView);

    std::shared_ptr<platform::WebView> m_webView;
};

}
