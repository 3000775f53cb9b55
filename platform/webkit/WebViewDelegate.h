#pragma once

#include "platform/webkit/NavigationType.h"
#include "platform/webkit/URLRequest.h"
#include "platform/webkit/WebError.h"

namespace platform {

class WebView;

// The load callbacks of a web view, on the main thread. `shouldStartLoad` is asked first for every
// load, top-level or in a frame, including custom URL schemes; a no stops it. Then, per top-level
// load, exactly one `didStartLoad` and then exactly one of `didFinishLoad` or `didFailLoad`.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;

    virtual bool shouldStartLoad(WebView&, const URLRequest&, NavigationType, bool /*isMainFrame*/) { return true; }
    virtual void didStartLoad(WebView&) { }
    virtual void didFinishLoad(WebView&) { }
    virtual void didFailLoad(WebView&, const WebError&) { }
};

}
