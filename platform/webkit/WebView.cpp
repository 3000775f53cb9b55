#include "platform/webkit/WebView.h"

#include "platform/foundation/Log.h"
#include "platform/runloop/Timer.h"
#include "platform/webkit/WebKitSession.h"

#include <cmath>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

namespace platform {

namespace {

bool s_inspectorEnabled = false;
std::optional<std::string> s_processUserAgent;
std::set<std::string> s_registeredSchemes;

void ensureToolkit()
{
    if (!gtk_is_initialized())
        gtk_init();
}

NavigationType toNavigationType(WebKitNavigationType type)
{
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
        return NavigationType::LinkClicked;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
        return NavigationType::FormSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
        return NavigationType::BackForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
        return NavigationType::Reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
        return NavigationType::FormResubmitted;
    default:
        return NavigationType::Other;
    }
}

WebError toWebError(const GError* error)
{
    WebError out;
    out.localizedDescription = error && error->message ? error->message : "unknown error";
    if (!error)
        return out;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
        case WEBKIT_NETWORK_ERROR_CANCELLED:
            out.code = WebError::Cancelled;
            break;
        case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
            out.code = WebError::FileDoesNotExist;
            break;
        case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
            out.code = WebError::UnsupportedURL;
            break;
        default:
            out.code = WebError::Unknown;
        }
    } else if (error->domain == WEBKIT_POLICY_ERROR) {
        out.code = error->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI ? WebError::UnsupportedURL : WebError::Cancelled;
    } else if (error->domain == G_RESOLVER_ERROR) {
        out.code = WebError::CannotFindHost;
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_FOUND) {
        out.code = WebError::FileDoesNotExist;
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_SUPPORTED) {
        out.code = WebError::UnsupportedURL;
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT) {
        out.code = WebError::TimedOut;
    } else {
        out.domain = g_quark_to_string(error->domain);
        out.code = error->code;
    }
    return out;
}

Result<nlohmann::json> fromJSC(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return nlohmann::json(nullptr);
    char* text = jsc_value_to_json(value, 0);
    if (!text)
        return nlohmann::json(nullptr);
    auto json = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (json.is_discarded())
        return Result<nlohmann::json>::failure("the script's result is not JSON");
    return json;
}

GVariant* toVariant(const nlohmann::json& arguments)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (arguments.is_object()) {
        for (auto it = arguments.begin(); it != arguments.end(); ++it) {
            const auto& value = it.value();
            GVariant* variant = nullptr;
            if (value.is_string())
                variant = g_variant_new_string(value.get<std::string>().c_str());
            else if (value.is_boolean())
                variant = g_variant_new_boolean(value.get<bool>());
            else if (value.is_number_integer())
                variant = g_variant_new_int64(value.get<int64_t>());
            else if (value.is_number())
                variant = g_variant_new_double(value.get<double>());
            else
                variant = g_variant_new_string(value.dump().c_str());
            g_variant_builder_add(&builder, "{sv}", it.key().c_str(), variant);
        }
    }
    return g_variant_builder_end(&builder);
}

void finishScript(GObject* source, GAsyncResult* result, gpointer data, bool async)
{
    std::unique_ptr<WebView::ScriptCompletion> completion(static_cast<WebView::ScriptCompletion*>(data));
    GError* error = nullptr;
    JSCValue* value = async ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)
                            : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::string text = error && error->message ? error->message : "script failed";
        g_clear_error(&error);
        (*completion)(Result<nlohmann::json>::failure(text));
        return;
    }
    auto json = fromJSC(value);
    g_object_unref(value);
    (*completion)(std::move(json));
}

// Frame checks run in a script world of their own, so the page's globals cannot change what they
// find. Its document-start script keeps the earlier sources of frames whose `src` changed: a frame
// that changes its source again before the check below runs no longer points at the address that
// it asked for first.
constexpr const char* frameWorld = "hybrid-frames";
constexpr const char* frameRecorder = R"JS((function () {
  var seen = window.__hybridFrameSources = [];
  new MutationObserver(function (records) {
    records.forEach(function (r) {
      var tag = r.target.tagName;
      if (tag !== 'IFRAME' && tag !== 'FRAME') return;
      // A frame that had no source showed "about:blank".
      try { seen.push(r.oldValue ? new URL(r.oldValue, document.baseURI).href : 'about:blank'); } catch (e) { }
      if (seen.length > 32) seen.shift();
    });
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['src'], attributeOldValue: true });
})())JS";

// Asks the main frame whether a frame element of the page (at any depth it can reach) points at
// `uri`, or pointed at it just before its source changed again. WebKitGTK does not say which frame a
// navigation is for; a load whose type is "other" is either script in the main frame setting its
// address or a frame loading its source. A frame made without a source loads "about:blank", and a
// frame pointing at a registered custom scheme loads that scheme's addresses (`schemePrefix`, empty
// for other schemes).
std::string frameSourceCheck(const std::string& uri, const std::string& schemePrefix)
{
    auto quoted = [](const std::string& text) { return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
    return "(function(u,p){function points(f){var s=f.getAttribute('src');if(f.src===u)return true;"
           "if(u==='about:blank'&&(s===null||s===''))return true;return p!==''&&f.src.indexOf(p)===0}"
           "function scan(d){var fs=d.querySelectorAll('iframe,frame');for(var i=0;i<fs.length;i++){"
           "var f=fs[i];if(points(f))return true;try{if(f.contentDocument&&scan(f.contentDocument))return true}catch(e){}}"
           "return false}try{if(scan(document))return true}catch(e){}"
           "var seen=window.__hybridFrameSources||[],at=seen.indexOf(u);if(at<0)return false;seen.splice(at,1);return true})("
        + quoted(uri) + "," + quoted(schemePrefix) + ")";
}

// What a finger's tap does to a page: the element under the point (inside same-origin frames too)
// gets the pointer and mouse events of a touch, in their order, then a click; a mousedown the page
// does not cancel moves the focus as a press would. The script runs in a world of its own, so the
// page's globals cannot change what it does; the page's listeners see the events as usual.
constexpr const char* tapWorld = "hybrid-touch";
constexpr const char* tapFunction = R"JS((function (x, y) {
  var doc = document, el = doc.elementFromPoint(x, y);
  while (el && (el.tagName === 'IFRAME' || el.tagName === 'FRAME')) {
    var inner = null;
    try { inner = el.contentDocument; } catch (e) { }
    if (!inner) break;
    var r = el.getBoundingClientRect();
    var ix = x - r.left - el.clientLeft, iy = y - r.top - el.clientTop;
    var next = inner.elementFromPoint(ix, iy);
    if (!next) break;
    doc = inner; el = next; x = ix; y = iy;
  }
  if (!el) return null;
  var view = doc.defaultView;
  function init(extra) {
    var o = { bubbles: true, cancelable: true, composed: true, view: view, detail: 1, button: 0,
              clientX: x, clientY: y, screenX: x, screenY: y };
    for (var k in extra) o[k] = extra[k];
    return o;
  }
  function pointer(type, buttons) {
    if (!view.PointerEvent) return;
    el.dispatchEvent(new view.PointerEvent(type, init({ pointerId: 1, pointerType: 'touch', isPrimary: true,
      width: 1, height: 1, pressure: buttons ? 0.5 : 0, buttons: buttons })));
  }
  function mouse(type, buttons) { return el.dispatchEvent(new view.MouseEvent(type, init({ buttons: buttons }))); }
  pointer('pointerdown', 1);
  if (mouse('mousedown', 1) && el.isConnected) {
    var target = el.closest('input,select,textarea,button,a[href],[tabindex],[contenteditable]');
    if (target) target.focus();
    else if (doc.activeElement && doc.activeElement !== doc.body) doc.activeElement.blur();
  }
  pointer('pointerup', 0);
  mouse('mouseup', 0);
  mouse('click', 0);
  return el.tagName;
}))JS";

// How far (points) a finger may move between touching and lifting for the touch to stay a tap.
constexpr double tapSlop = 10;

}

class WebViewPrivate {
public:
    explicit WebViewPrivate(WebView& owner)
        : owner(owner)
    {
    }

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data);
    static void messageReceived(WebKitUserContentManager*, JSCValue* value, gpointer data);
    static gboolean messageWithReplyReceived(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);

    void decide(WebKitPolicyDecision* decision, const std::string& uri, NavigationType type, bool isMainFrame, bool apiLoad = false);
    void applyUserAgent();
    void startTimeout(double seconds);
    void runTimeout();
    void stopTimeout();

    WebView& owner;
    WebKitWebView* view { nullptr };
    WebKitUserContentManager* contentManager { nullptr };
    GtkWidget* ownWindow { nullptr };
    std::map<std::string, WebView::MessageHandler> handlers;
    std::map<std::string, WebView::ReplyHandler> replyHandlers;
    std::optional<std::string> pendingApiUri;
    std::shared_ptr<Timer> timeout;
    std::optional<Point> touchStart;
    bool started { false };
    bool failed { false };
    bool timedOut { false };
    // The time-out belongs to the load that `loadRequest` asked for: armed until that load starts,
    // then owned by it, so that only its own end stops the timer (a load it replaces ends later).
    // Its clock runs from the load's start: a time-out that expired before the load had even begun
    // would have nothing to stop, and the load could then hang unreported.
    bool timeoutArmed { false };
    bool timeoutOwned { false };
    double timeoutSeconds { 0 };
};

gboolean WebViewPrivate::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<WebViewPrivate*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    NavigationType navigationType = toNavigationType(webkit_navigation_action_get_navigation_type(action));

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A phone's web view has no second window: the address loads in this view, as a link would.
        webkit_policy_decision_ignore(decision);
        if (auto url = Url::parse(uri)) {
            URLRequest next(*url);
            next.setMainDocumentURL(*url);
            auto delegate = self->owner.delegate();
            if (!delegate || delegate->shouldStartLoad(self->owner, next, navigationType, true)) {
                self->pendingApiUri.reset();
                self->applyUserAgent();
                webkit_web_view_load_uri(self->view, uri.c_str());
            }
        }
        return TRUE;
    }

    if (self->pendingApiUri && *self->pendingApiUri == uri) {
        self->pendingApiUri.reset();
        self->decide(decision, uri, navigationType, true, true);
        return TRUE;
    }
    if (navigationType != NavigationType::Other) {
        self->decide(decision, uri, navigationType, true);
        return TRUE;
    }
    if (uri == "about:srcdoc") {
        self->decide(decision, uri, navigationType, false);
        return TRUE;
    }
    // Ask the page whether a frame points at the address; decide when it answers.
    g_object_ref(decision);
    std::weak_ptr<View> weakOwner = self->owner.weak_from_this();
    auto* completion = new WebView::ScriptCompletion([weakOwner, decision, uri, navigationType](Result<nlohmann::json> result) {
        auto owner = std::static_pointer_cast<WebView>(weakOwner.lock());
        if (!owner) {
            webkit_policy_decision_ignore(decision);
        } else {
            bool isFrame = result.ok() && result.value().is_boolean() && result.value().get<bool>();
            owner->m_private->decide(decision, uri, navigationType, !isFrame);
        }
        g_object_unref(decision);
    });
    std::string scheme = g_uri_peek_scheme(uri.c_str()) ? std::string(g_uri_peek_scheme(uri.c_str())) : std::string();
    std::string schemePrefix = !scheme.empty() && s_registeredSchemes.count(scheme) ? scheme + ":" : std::string();
    webkit_web_view_evaluate_javascript(self->view, frameSourceCheck(uri, schemePrefix).c_str(), -1, frameWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) { finishScript(source, result, data, false); }, completion);
    return TRUE;
}

void WebViewPrivate::decide(WebKitPolicyDecision* decision, const std::string& uri, NavigationType type, bool isMainFrame, bool apiLoad)
{
    auto url = Url::parse(uri);
    if (!url) {
        webkit_policy_decision_use(decision);
        return;
    }
    URLRequest request(*url);
    request.setMainDocumentURL(isMainFrame ? std::optional<Url>(*url) : owner.url());
    auto delegate = owner.delegate();
    bool allowed = true;
    if (delegate)
        allowed = delegate->shouldStartLoad(owner, request, type, isMainFrame);
    if (!allowed) {
        // A refused load never starts; its time-out must not fall to a later load.
        if (apiLoad && timeoutArmed)
            stopTimeout();
        webkit_policy_decision_ignore(decision);
        return;
    }
    if (isMainFrame)
        applyUserAgent();
    webkit_policy_decision_use(decision);
}

void WebViewPrivate::applyUserAgent()
{
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    std::optional<std::string> agent = owner.m_customUserAgent ? owner.m_customUserAgent : s_processUserAgent;
    const char* current = webkit_settings_get_user_agent(settings);
    if (agent) {
        if (!current || *agent != current)
            webkit_settings_set_user_agent(settings, agent->c_str());
    } else if (current && WebView::defaultUserAgent() != current) {
        webkit_settings_set_user_agent(settings, nullptr);
    }
}

void WebViewPrivate::startTimeout(double seconds)
{
    stopTimeout();
    timedOut = false;
    if (seconds <= 0)
        return;
    timeoutArmed = true;
    timeoutSeconds = seconds;
}

void WebViewPrivate::runTimeout()
{
    std::weak_ptr<View> weakOwner = owner.weak_from_this();
    timeout = Timer::create(std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000)), false, [weakOwner](Timer&) {
        auto owner = std::static_pointer_cast<WebView>(weakOwner.lock());
        if (!owner)
            return;
        auto& self = *owner->m_private;
        self.timeout.reset();
        if (!webkit_web_view_is_loading(self.view) && !self.started)
            return;
        self.timedOut = true;
        webkit_web_view_stop_loading(self.view);
    });
    timeout->schedule();
}

void WebViewPrivate::stopTimeout()
{
    if (timeout) {
        timeout->invalidate();
        timeout.reset();
    }
    timeoutArmed = false;
    timeoutOwned = false;
}

void WebViewPrivate::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<WebViewPrivate*>(data);
    auto keepAlive = self->owner.shared_from_this();
    if (event == WEBKIT_LOAD_STARTED) {
        self->started = true;
        self->failed = false;
        if (self->timeoutArmed) {
            self->timeoutArmed = false;
            self->timeoutOwned = true;
            self->runTimeout();
        }
        if (auto delegate = self->owner.delegate())
            delegate->didStartLoad(self->owner);
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // The time-out guards the page's own request: once its answer has arrived, a resource of the
        // page that is slow to come must not turn the shown page into a failed load.
        if (self->timeoutOwned)
            self->stopTimeout();
    } else if (event == WEBKIT_LOAD_FINISHED) {
        bool wasStarted = self->started;
        self->started = false;
        if (self->timeoutOwned)
            self->stopTimeout();
        if (wasStarted && !self->failed) {
            if (auto delegate = self->owner.delegate())
                delegate->didFinishLoad(self->owner);
        }
        self->failed = false;
        self->timedOut = false;
    }
}

gboolean WebViewPrivate::loadFailed(WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data)
{
    auto* self = static_cast<WebViewPrivate*>(data);
    auto keepAlive = self->owner.shared_from_this();
    if (self->timeoutOwned)
        self->stopTimeout();
    WebError webError = toWebError(error);
    if (self->timedOut) {
        self->timedOut = false;
        webError = WebError { "NSURLErrorDomain", WebError::TimedOut, "The request timed out." };
    }
    if (self->started && !self->failed) {
        self->failed = true;
        if (auto delegate = self->owner.delegate())
            delegate->didFailLoad(self->owner, webError);
    }
    // The page shows what it showed before; WebKit's own error page would be a load of its own.
    return TRUE;
}

namespace {
std::string messageBody(JSCValue* value)
{
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::string body = text ? text : "null";
    g_free(text);
    return body;
}
}

void WebViewPrivate::messageReceived(WebKitUserContentManager*, JSCValue* value, gpointer data)
{
    // The signal is connected per handler name; the detail is not passed, so each connection carries
    // its name in the closure data.
    auto* entry = static_cast<std::pair<WebViewPrivate*, std::string>*>(data);
    auto* self = entry->first;
    auto it = self->handlers.find(entry->second);
    if (it == self->handlers.end())
        return;
    auto keepAlive = self->owner.shared_from_this();
    auto handler = it->second;
    handler(messageBody(value));
}

gboolean WebViewPrivate::messageWithReplyReceived(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* entry = static_cast<std::pair<WebViewPrivate*, std::string>*>(data);
    auto* self = entry->first;
    auto it = self->replyHandlers.find(entry->second);
    if (it == self->replyHandlers.end())
        return FALSE;
    auto keepAlive = self->owner.shared_from_this();
    auto handler = it->second;
    std::string answer = handler(messageBody(value));
    JSCValue* result = answer.empty() ? jsc_value_new_null(jsc_value_get_context(value))
                                      : jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
}

std::shared_ptr<WebView> WebView::create(const Rect& frame)
{
    return std::shared_ptr<WebView>(new WebView(frame));
}

WebView::WebView(const Rect& frame)
    : View(frame)
    , m_private(std::make_unique<WebViewPrivate>(*this))
{
    ensureToolkit();
    auto& d = *m_private;
    d.contentManager = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, s_inspectorEnabled);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, TRUE);
    d.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", WebKitSession::shared(), "user-content-manager",
        d.contentManager, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_ref_sink(d.view);
    gtk_widget_set_size_request(GTK_WIDGET(d.view), static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
    WebKitUserScript* recorder = webkit_user_script_new_for_world(frameRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, frameWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(d.contentManager, recorder);
    webkit_user_script_unref(recorder);
    g_signal_connect(d.view, "decide-policy", G_CALLBACK(WebViewPrivate::decidePolicy), &d);
    g_signal_connect(d.view, "load-changed", G_CALLBACK(WebViewPrivate::loadChanged), &d);
    g_signal_connect(d.view, "load-failed", G_CALLBACK(WebViewPrivate::loadFailed), &d);
    d.applyUserAgent();
}

WebView::~WebView()
{
    auto& d = *m_private;
    d.stopTimeout();
    g_signal_handlers_disconnect_by_data(d.view, &d);
    for (const auto& [name, handler] : d.handlers)
        webkit_user_content_manager_unregister_script_message_handler(d.contentManager, name.c_str(), nullptr);
    for (const auto& [name, handler] : d.replyHandlers)
        webkit_user_content_manager_unregister_script_message_handler(d.contentManager, name.c_str(), nullptr);
    g_signal_handlers_disconnect_matched(d.contentManager, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
        reinterpret_cast<gpointer>(WebViewPrivate::messageReceived), nullptr);
    g_signal_handlers_disconnect_matched(d.contentManager, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
        reinterpret_cast<gpointer>(WebViewPrivate::messageWithReplyReceived), nullptr);
    if (d.ownWindow)
        gtk_window_destroy(GTK_WINDOW(d.ownWindow));
    g_object_unref(d.view);
    g_object_unref(d.contentManager);
}

void WebView::loadRequest(const URLRequest& request)
{
    auto& d = *m_private;
    d.pendingApiUri = request.url().absoluteString();
    d.applyUserAgent();
    WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url().absoluteString().c_str());
    if (request.httpMethod() != "GET")
        Log::line("WebView: only GET requests are loaded; " + request.httpMethod() + " is sent as GET");
    d.startTimeout(request.timeoutInterval());
    webkit_web_view_load_request(d.view, uriRequest);
    g_object_unref(uriRequest);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseUrl)
{
    auto& d = *m_private;
    d.stopTimeout();
    d.pendingApiUri = baseUrl ? baseUrl->absoluteString() : std::string("about:blank");
    d.applyUserAgent();
    webkit_web_view_load_html(d.view, html.c_str(), baseUrl ? baseUrl->absoluteString().c_str() : nullptr);
}

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion)
{
    if (!completion) {
        webkit_web_view_evaluate_javascript(m_private->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
            nullptr, nullptr, nullptr);
        return;
    }
    webkit_web_view_evaluate_javascript(m_private->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) { finishScript(source, result, data, false); },
        new ScriptCompletion(std::move(completion)));
}

void WebView::callAsyncJavaScript(const std::string& body, const nlohmann::json& arguments, ScriptCompletion completion)
{
    if (!completion)
        completion = [](Result<nlohmann::json>) { };
    webkit_web_view_call_async_javascript_function(m_private->view, body.c_str(), static_cast<gssize>(body.size()), toVariant(arguments),
        nullptr, nullptr, nullptr, [](GObject* source, GAsyncResult* result, gpointer data) { finishScript(source, result, data, true); },
        new ScriptCompletion(std::move(completion)));
}

void WebView::goBack()
{
    webkit_web_view_go_back(m_private->view);
}

void WebView::goForward()
{
    webkit_web_view_go_forward(m_private->view);
}

void WebView::reload()
{
    webkit_web_view_reload(m_private->view);
}

void WebView::stopLoading()
{
    webkit_web_view_stop_loading(m_private->view);
}

void WebView::addScriptMessageHandler(const std::string& name, MessageHandler handler)
{
    auto& d = *m_private;
    bool known = d.handlers.count(name) != 0;
    d.handlers[name] = std::move(handler);
    if (known)
        return;
    webkit_user_content_manager_register_script_message_handler(d.contentManager, name.c_str(), nullptr);
    std::string signal = "script-message-received::" + name;
    g_signal_connect_data(d.contentManager, signal.c_str(), G_CALLBACK(WebViewPrivate::messageReceived),
        new std::pair<WebViewPrivate*, std::string>(&d, name),
        [](gpointer data, GClosure*) { delete static_cast<std::pair<WebViewPrivate*, std::string>*>(data); }, GConnectFlags(0));
}

void WebView::addScriptMessageHandlerWithReply(const std::string& name, ReplyHandler handler)
{
    auto& d = *m_private;
    bool known = d.replyHandlers.count(name) != 0;
    d.replyHandlers[name] = std::move(handler);
    if (known)
        return;
    webkit_user_content_manager_register_script_message_handler_with_reply(d.contentManager, name.c_str(), nullptr);
    std::string signal = "script-message-with-reply-received::" + name;
    g_signal_connect_data(d.contentManager, signal.c_str(), G_CALLBACK(WebViewPrivate::messageWithReplyReceived),
        new std::pair<WebViewPrivate*, std::string>(&d, name),
        [](gpointer data, GClosure*) { delete static_cast<std::pair<WebViewPrivate*, std::string>*>(data); }, GConnectFlags(0));
}

void WebView::removeScriptMessageHandler(const std::string& name)
{
    auto& d = *m_private;
    if (d.handlers.erase(name) + d.replyHandlers.erase(name))
        webkit_user_content_manager_unregister_script_message_handler(d.contentManager, name.c_str(), nullptr);
}

void WebView::addUserScript(const std::string& source, bool atDocumentStart, bool mainFrameOnly)
{
    WebKitUserScript* script = webkit_user_script_new(source.c_str(),
        mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        atDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_private->contentManager, script);
    webkit_user_script_unref(script);
}

void WebView::showInOwnWindow(int width, int height)
{
    auto& d = *m_private;
    if (d.ownWindow)
        return;
    d.ownWindow = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(d.ownWindow), width, height);
    gtk_window_set_child(GTK_WINDOW(d.ownWindow), GTK_WIDGET(d.view));
    gtk_window_present(GTK_WINDOW(d.ownWindow));
}

void WebView::registerURLScheme(const std::string& scheme)
{
    if (!s_registeredSchemes.insert(scheme).second)
        return;
    // The scheme is known to WebKit so that its loads reach the delegate's question; a load that the
    // delegate lets go on fails as an unsupported URL.
    webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), scheme.c_str(),
        [](WebKitURISchemeRequest* request, gpointer) {
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "unsupported URL: %s", webkit_uri_scheme_request_get_uri(request));
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
        },
        nullptr, nullptr);
}

bool WebView::isRegisteredURLScheme(const std::string& scheme)
{
    return s_registeredSchemes.count(scheme) != 0;
}

void WebView::setInspectorEnabled(bool enabled)
{
    s_inspectorEnabled = enabled;
}

void WebView::setProcessUserAgent(std::optional<std::string> agent)
{
    s_processUserAgent = std::move(agent);
}

std::optional<std::string> WebView::processUserAgent()
{
    return s_processUserAgent;
}

std::string WebView::defaultUserAgent()
{
    static const std::string agent = [] {
        WebKitSettings* settings = webkit_settings_new();
        std::string text = webkit_settings_get_user_agent(settings);
        g_object_unref(settings);
        return text;
    }();
    return agent;
}

bool WebView::canGoBack() const
{
    return webkit_web_view_can_go_back(m_private->view);
}

bool WebView::canGoForward() const
{
    return webkit_web_view_can_go_forward(m_private->view);
}

bool WebView::isLoading() const
{
    return webkit_web_view_is_loading(m_private->view);
}

std::optional<Url> WebView::url() const
{
    const char* uri = webkit_web_view_get_uri(m_private->view);
    if (!uri || !*uri)
        return std::nullopt;
    return Url::parse(uri);
}

std::string WebView::title() const
{
    const char* title = webkit_web_view_get_title(m_private->view);
    return title ? title : "";
}

std::string WebView::userAgent() const
{
    const char* agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(m_private->view));
    return agent ? agent : defaultUserAgent();
}

void WebView::setCustomUserAgent(std::optional<std::string> agent)
{
    m_customUserAgent = std::move(agent);
    m_private->applyUserAgent();
}

bool WebView::mediaPlaybackRequiresUserAction() const
{
    return webkit_settings_get_media_playback_requires_user_gesture(webkit_web_view_get_settings(m_private->view));
}

void WebView::setMediaPlaybackRequiresUserAction(bool value)
{
    webkit_settings_set_media_playback_requires_user_gesture(webkit_web_view_get_settings(m_private->view), value);
}

void* WebView::nativeWidget() const
{
    return m_private->view;
}

void WebView::touchesBegan(const Touch& touch)
{
    m_private->touchStart = touch.locationInView(this);
}

void WebView::touchesMoved(const Touch&)
{
}

void WebView::touchesEnded(const Touch& touch)
{
    auto start = std::exchange(m_private->touchStart, std::nullopt);
    Point point = touch.locationInView(this);
    if (!start || !pointInside(point) || std::hypot(point.x - start->x, point.y - start->y) > tapSlop)
        return;
    // The page's coordinates are CSS pixels of the visible area, which zooming scales.
    double zoom = webkit_web_view_get_zoom_level(m_private->view);
    if (zoom <= 0)
        zoom = 1;
    Point inPage { (point.x - bounds().x()) / zoom, (point.y - bounds().y()) / zoom };
    std::string script = std::string(tapFunction) + "(" + nlohmann::json(inPage.x).dump() + ", " + nlohmann::json(inPage.y).dump() + ")";
    webkit_web_view_evaluate_javascript(m_private->view, script.c_str(), static_cast<gssize>(script.size()), tapWorld, nullptr, nullptr,
        nullptr, nullptr);
}

void WebView::touchesCancelled(const Touch&)
{
    m_private->touchStart.reset();
}

void WebView::describe(nlohmann::json& entry) const
{
    View::describe(entry);
    auto current = url();
    entry["url"] = current ? nlohmann::json(current->absoluteString()) : nlohmann::json(nullptr);
    entry["loading"] = isLoading();
}

}
