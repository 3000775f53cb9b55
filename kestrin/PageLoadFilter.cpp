/*
 * Forwards web-view delegate calls to a weakly held delegate and refuses every load once that
 * delegate is gone. The m_loading flag pairs each finish with a start: a failure clears it, so a
 * later finish without a new start is dropped.
 */
#include "kestrin/PageLoadFilter.h"

namespace kestrin {

std::shared_ptr<PageLoadFilter> PageLoadFilter::create(std::weak_ptr<platform::WebViewDelegate> delegate)
{
    return std::shared_ptr<PageLoadFilter>(new PageLoadFilter(std::move(delegate)));
}

PageLoadFilter::PageLoadFilter(std::weak_ptr<platform::WebViewDelegate> delegate)
    : m_delegate(std::move(delegate))
{
}

bool PageLoadFilter::shouldStartLoad(platform::WebView& webView, const platform::URLRequest& request, platform::NavigationType type,
    bool isMainFrame)
{
    auto delegate = m_delegate.lock();
    // With no delegate left (the screen is going away) nothing may load.
    return delegate && delegate->shouldStartLoad(webView, request, type, isMainFrame);
}

void PageLoadFilter::didStartLoad(platform::WebView& webView)
{
    m_loading = true;
    if (auto delegate = m_delegate.lock())
        delegate->didStartLoad(webView);
}

void PageLoadFilter::didFinishLoad(platform::WebView& webView)
{
    // A finish with no start since the last finish or failure is swallowed, so the delegate never
    // sees two finishes for one start.
    if (!m_loading)
        return;
    m_loading = false;
    if (auto delegate = m_delegate.lock())
        delegate->didFinishLoad(webView);
}

void PageLoadFilter::didFailLoad(platform::WebView& webView, const platform::WebError& error)
{
    m_loading = false;
    if (auto delegate = m_delegate.lock())
        delegate->didFailLoad(webView, error);
}

}
