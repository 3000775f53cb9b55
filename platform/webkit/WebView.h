#pragma once

#include "platform/foundation/Result.h"
#include "platform/foundation/Url.h"
#include "platform/uikit/View.h"
#include "platform/webkit/URLRequest.h"
#include "platform/webkit/WebError.h"
#include "platform/webkit/WebViewDelegate.h"

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class WebViewPrivate;

// A web view on WebKitGTK 6.0. Every web view shares one network session whose data and caches live
// in the application's container. The view's GTK widget is placed by the renderer at the view's
// frame (`nativeWidget`). Loads go through the delegate (`WebViewDelegate`): custom URL schemes
// registered with `registerURLScheme` reach `shouldStartLoad` too. Script evaluation is
// asynchronous: its result reaches a completion on the main thread; evaluations and loads reach the
// page in the order they were asked.
class WebView : public View {
public:
    using ScriptCompletion = std::function<void(Result<nlohmann::json>)>;
    using MessageHandler = std::function<void(const std::string& body)>;
    using ReplyHandler = std::function<std::string(const std::string& body)>;

    static std::shared_ptr<WebView> create(const Rect& frame = {});
    ~WebView() override;

    void loadRequest(const URLRequest& request);
    void loadHTMLString(const std::string& html, const std::optional<Url>& baseUrl = std::nullopt);
    // Evaluates script in the main frame; the completion (may be empty) gets the JSON of the result
    // (undefined becomes null) or the error text.
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion = {});
    // Runs `body` as the body of an async function with the named `arguments` (strings, numbers,
    // booleans) in scope, awaiting a returned promise.
    void callAsyncJavaScript(const std::string& body, const nlohmann::json& arguments, ScriptCompletion completion);
    void goBack();
    void goForward();
    void reload();
    void stopLoading();

    // A handler for `window.webkit.messageHandlers.<name>.postMessage(...)`; a string message arrives
    // as is, any other value as its JSON text.
    void addScriptMessageHandler(const std::string& name, MessageHandler handler);
    // A handler whose answer (text) resolves the promise that the page's postMessage returns.
    void addScriptMessageHandlerWithReply(const std::string& name, ReplyHandler handler);
    void removeScriptMessageHandler(const std::string& name);
    // A script run in every new document before the page's own scripts.
    void addUserScript(const std::string& source, bool atDocumentStart = true, bool mainFrameOnly = true);

    // URL schemes WebKit cannot load itself ("vaq-iab", "itms-apps", ...) still reach
    // `shouldStartLoad`; a load the delegate lets go on then fails with UnsupportedURL.
    static void registerURLScheme(const std::string& scheme);
    static bool isRegisteredURLScheme(const std::string& scheme);

    // Shows the web view alone in a toplevel window of its own, for tools, benchmarks and tests that
    // run without the application's window.
    void showInOwnWindow(int width, int height);

    // WebKit's inspector; off unless the application was started with --inspect.
    static void setInspectorEnabled(bool enabled);
    // The agent that loads started from now on use, for every web view without a custom agent
    // (absent: WebKit's default).
    static void setProcessUserAgent(std::optional<std::string> agent);
    static std::optional<std::string> processUserAgent();
    static std::string defaultUserAgent();

    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    // The URL of the current request, absent before the first load.
    std::optional<Url> url() const;
    std::string title() const;

    std::shared_ptr<WebViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { m_delegate = std::move(delegate); }

    // The agent this view uses now.
    std::string userAgent() const;
    const std::optional<std::string>& customUserAgent() const { return m_customUserAgent; }
    void setCustomUserAgent(std::optional<std::string> agent);

    // Settings of the web view; the ones WebKitGTK has no counterpart for are kept as set.
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool value) { m_scalesPageToFit = value; }
    bool mediaPlaybackRequiresUserAction() const;
    void setMediaPlaybackRequiresUserAction(bool value);
    bool allowsInlineMediaPlayback() const { return m_allowsInlineMediaPlayback; }
    void setAllowsInlineMediaPlayback(bool value) { m_allowsInlineMediaPlayback = value; }
    bool keyboardDisplayRequiresUserAction() const { return m_keyboardDisplayRequiresUserAction; }
    void setKeyboardDisplayRequiresUserAction(bool value) { m_keyboardDisplayRequiresUserAction = value; }
    bool suppressesIncrementalRendering() const { return m_suppressesIncrementalRendering; }
    void setSuppressesIncrementalRendering(bool value) { m_suppressesIncrementalRendering = value; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool value) { m_bounces = value; }

    // The GtkWidget* of the web view.
    void* nativeWidget() const override;
    std::string className() const override { return "WebView"; }
    void describe(nlohmann::json& entry) const override;

    // Touches that reach the view through the tree (`devicectl tap`; real clicks go to the widget
    // itself): a touch that ends near where it began is a tap, and the page gets it as a finger's
    // pointer, mouse and click events at that point.
    void touchesBegan(const Touch& touch) override;
    void touchesMoved(const Touch& touch) override;
    void touchesEnded(const Touch& touch) override;
    void touchesCancelled(const Touch& touch) override;

protected:
    explicit WebView(const Rect& frame);

private:
    friend class WebViewPrivate;

    std::unique_ptr<WebViewPrivate> m_private;
    std::weak_ptr<WebViewDelegate> m_delegate;
    std::optional<std::string> m_customUserAgent;
    bool m_scalesPageToFit { false };
    bool m_allowsInlineMediaPlayback { false };
    bool m_keyboardDisplayRequiresUserAction { true };
    bool m_suppressesIncrementalRendering { false };
    bool m_bounces { true };
};

}
