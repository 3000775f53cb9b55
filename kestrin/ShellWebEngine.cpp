/*
 * Wraps the main web view for plug-ins: each call forwards to the view, and with a null view it
 * does nothing or gives no URL.
 */
#include "kestrin/ShellWebEngine.h"

#include "platform/webkit/WebView.h"

namespace kestrin {

std::shared_ptr<ShellWebEngine> ShellWebEngine::create(std::shared_ptr<platform::WebView> webView)
{
    // The constructor is private, so make_shared cannot reach it and the pointer is built from a
    // plain new.
    return std::shared_ptr<ShellWebEngine>(new ShellWebEngine(std::move(webView)));
}

ShellWebEngine::ShellWebEngine(std::shared_ptr<platform::WebView> webView)
    : m_webView(std::move(webView))
{
}

void ShellWebEngine::loadPage(const platform::URLRequest& request)
{
    if (m_webView)
        m_webView->loadRequest(request);
}

bool ShellWebEngine::canLoad(const platform::Url& url) const
{
    const auto& scheme = url.scheme();
    // The common web schemes and file pass outright; any other scheme passes only when WebView
    // reports it as registered.
    if (scheme == "http" || scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob")
        return true;
    if (scheme == "file")
        return true;
    return platform::WebView::isRegisteredURLScheme(scheme);
}

void ShellWebEngine::evaluateScript(const std::string& js)
{
    if (m_webView)
        m_webView->evaluateJavaScript(js);
}

std::optional<platform::Url> ShellWebEngine::currentUrl() const
{
    return m_webView ? m_webView->url() : std::nullopt;
}

}
