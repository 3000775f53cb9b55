#pragma once

#include "platform/webkit/NavigationType.h"
#include "platform/webkit/URLRequest.h"
#include "platform/webkit/WebError.h"

namespace platform {
class WebView;
}

// What a browser screen tells its navigation delegate (the plug-in): it asks whether each load may
// start (all but the links the screen hands to the system browser), passes on the outcome of each
// top-level page load, and says when it has closed. Main thread only.
class HXQInAppBrowserNavigationDelegate {
public:
    virtual ~HXQInAppBrowserNavigationDelegate() = default;

    virtual bool webViewShouldStartLoad(platform::WebView& webView, const platform::URLRequest& request,
        platform::NavigationType type, bool isMainFrame) = 0;
    virtual void webViewDidStartLoad(platform::WebView& webView) = 0;
    virtual void webViewDidFinishLoad(platform::WebView& webView) = 0;
    virtual void webViewDidFailLoad(platform::WebView& webView, const platform::WebError& error) = 0;
    virtual void browserExit() = 0;
};
