#pragma once

#include "platform/webkit/NavigationType.h"
#include "platform/webkit/URLRequest.h"
#include "platform/webkit/WebError.h"

namespace platform {

class WebView;

// The load callbacks of a web view, on the main thread. `shouldStartLoad` is asked first for every
// load, top-level or in a frame, including custom URL schemes; a no stops it, and a load whose address
// cannot be read is refused unasked. Then, per top-level load, exactly one `didStartLoad` and then
// exactly one of `didFinishLoad` or `didFailLoad`; `didCommitLoad` comes between them once the main
// frame shows the new document, which a load that fails early never does.
//
// WebKitGTK does not say which frame a load is for. A load that nothing certain places in the main
// frame is asked about as a frame load; when the main frame turns out to take it, it is asked about
// again as a top-level load, after `didStartLoad` and before its finish or failure (a no then stops
// it). See `NavigationClassifier`.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;

    virtual bool shouldStartLoad(WebView&, const URLRequest&, NavigationType, bool /*isMainFrame*/) { return true; }
    virtual void didStartLoad(WebView&) { }
    virtual void didCommitLoad(WebView&) { }
    virtual void didFinishLoad(WebView&) { }
    virtual void didFailLoad(WebView&, const WebError&) { }
};

}
