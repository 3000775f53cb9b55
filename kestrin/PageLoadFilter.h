#pragma once

#include "platform/webkit/WebViewDelegate.h"

#include <memory>

namespace kestrin {

// A web-view delegate adapter: made with a delegate (a screen) and set as a web view's delegate. It
// asks the delegate first whether each load may start, top-level or in a frame (a no stops it), and
// passes it one load start and one load finish (or failure) per top-level page load.
class PageLoadFilter : public platform::WebViewDelegate {
public:
    static std::shared_ptr<PageLoadFilter> create(std::weak_ptr<platform::WebViewDelegate> delegate);

    bool shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
        platform::NavigationType type, bool isMainFrame) override;
    void didStartLoad(platform::WebView& webView) override;
    void didFinishLoad(platform::WebView& webView) override;
    void didFailLoad(platform::WebView& webView, const platform::WebError& error) override;

    std::shared_ptr<platform::WebViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<platform::WebViewDelegate> delegate) { m_delegate = std::move(delegate); }

private:
    explicit PageLoadFilter(std::weak_ptr<platform::WebViewDelegate> delegate);

    std::weak_ptr<platform::WebViewDelegate> m_delegate;
    bool m_loading { false };
};

}
