/*
 * Puts a WebKitGTK web view behind the platform's `WebView`, reporting its loads to a delegate and
 * asking the delegate before any address loads. `WebViewPrivate` holds the state shared by the
 * static GObject callbacks; each callback gets it as signal user data and keeps the owning
 * `WebView` alive while it runs. WebKit's navigation questions go through `decideNavigation`,
 * which handles the view's own loads first, then holds navigations that wait for the injected
 * activation script to settle, then classifies the rest and asks the delegate. `load-changed` and
 * `load-failed` turn WebKit's load events into the delegate's start, commit, finish and fail
 * calls, and run the time-out that `loadRequest` arms. Taps are replayed into the page as DOM
 * events by a script run in a world of its own.
 */
#include "platform/webkit/WebView.h"

#include "platform/foundation/Log.h"
#include "platform/runloop/Timer.h"
#include "platform/webkit/NavigationClassifier.h"
#include "platform/webkit/WebKitSession.h"

#include <cmath>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <deque>
#include <set>
#include <utility>

namespace platform {

namespace {

// Read only when a view is constructed, so `setInspectorEnabled` affects views made after the
// call.
bool s_inspectorEnabled = false;
// Used by `applyUserAgent` when a view has no custom agent of its own; a view picks up a change
// only at its next `applyUserAgent` (its next load or custom-agent change).
std::optional<std::string> s_processUserAgent;
// Schemes already handed to WebKit's default context; the set keeps a second registration of the
// same scheme from reaching WebKit.
std::set<std::string> s_registeredSchemes;

// Called by the `WebView` constructor before any widget is made; GTK is initialized at most once
// per process.
void ensureToolkit()
{
    if (!gtk_is_initialized())
        gtk_init();
}

// Navigation kinds not listed here, such as WebKit's "other" kind, all become
// `NavigationType::Other`.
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

// Known network, policy, resolver and I/O failures get a platform code and keep the default
// domain; any other error keeps its GLib domain name and raw code. A null error yields "unknown
// error" with the default code.
WebError toWebError(const GError* error)
{
    WebError out;
    // Set before the null check so that even a null error carries a description.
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
        // Only "cannot show URI" counts as unsupported; every other policy error, such as a load
        // interrupted by a policy change, becomes `Cancelled`.
        out.code = error->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI ? WebError::UnsupportedURL : WebError::Cancelled;
    } else if (error->domain == G_RESOLVER_ERROR) {
        // Any resolver failure, whatever its code, means the host could not be found.
        out.code = WebError::CannotFindHost;
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_FOUND) {
        out.code = WebError::FileDoesNotExist;
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_SUPPORTED) {
        out.code = WebError::UnsupportedURL;
    } else if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT) {
        out.code = WebError::TimedOut;
    } else {
        // The quark's registered string becomes the domain, so the caller can still tell the
        // error's origin.
        out.domain = g_quark_to_string(error->domain);
        out.code = error->code;
    }
    return out;
}

// Serializes the value to compact JSON text in WebKit and parses it again here. An undefined or
// null value, or one with no JSON form, gives JSON null rather than a failure; only text that does
// not parse fails.
Result<nlohmann::json> fromJSC(JSCValue* value)
{
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value))
        return nlohmann::json(nullptr);
    char* text = jsc_value_to_json(value, 0);
    if (!text)
        return nlohmann::json(nullptr);
    // The non-throwing parse returns a discarded value on malformed text instead of raising an
    // exception.
    auto json = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (json.is_discarded())
        return Result<nlohmann::json>::failure("the script's result is not JSON");
    return json;
}

// Builds the `a{sv}` dictionary that WebKit binds to the function's named arguments. Strings,
// booleans, integers and other numbers map to their own variant types; null, arrays and objects go
// as their JSON text, so {"a":[1,2]} gives "a" the string "[1,2]". Anything but a JSON object
// gives an empty dictionary.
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
            // The builder takes the new floating variant, so it is not released here.
            g_variant_builder_add(&builder, "{sv}", it.key().c_str(), variant);
        }
    }
    // The dictionary comes back as a floating reference and is handed straight to the WebKit call.
    return g_variant_builder_end(&builder);
}

// Shared by both script paths: `data` is the completion allocated on the heap when the script was
// started, and `async` must match the call that started it, because each start call has its own
// finish function. Failures pass on the message of the WebKit error; results go through `fromJSC`.
void finishScript(GObject* source, GAsyncResult* result, gpointer data, bool async)
{
    // Taking ownership first frees the completion on every path, the error return included.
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
    // `json` holds its own copy, so the JSC value can be released before the completion runs.
    g_object_unref(value);
    (*completion)(std::move(json));
}

// The top-level document's link clicks and form submissions, seen by a script in a world of its own
// (the page's scripts can neither reach it nor post to its handler; frames do not get it). Each is
// reported as it is dispatched, before WebKit asks whether the navigation may start, and settled a
// task later with whether the page cancelled it.
constexpr const char* activationWorld = "hybrid-frames";
// Must match the name the recorder posts to and the name the constructor registers and connects in
// `activationWorld`.
constexpr const char* activationHandler = "hybridActivation";
constexpr const char* activationRecorder = R"JS((function () {
  var post = function (m) { window.webkit.messageHandlers.hybridActivation.postMessage(m); };
  var next = 0, batch = null;
  function aimsHere(target) {
    if (target === null) { var base = document.querySelector('base[target]'); target = base ? base.getAttribute('target') : ''; }
    target = (target || '').toLowerCase();
    return target === '' || target === '_self' || target === '_top' || target === '_parent';
  }
  function report(event, kind, url) {
    var id = ++next;
    post(JSON.stringify({ id: id, kind: kind, url: url }));
    if (!batch) {
      batch = [];
      setTimeout(function () {
        var done = batch; batch = null;
        post(JSON.stringify({ settled: done.map(function (b) { return [b.id, b.event.defaultPrevented]; }) }));
      }, 0);
    }
    batch.push({ id: id, event: event });
  }
  window.addEventListener('click', function (event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var link = path[i];
      if (!(link instanceof HTMLAnchorElement || link instanceof HTMLAreaElement)) continue;
      if (!link.hasAttribute('href') || link.hasAttribute('download')) return;
      if (aimsHere(link.getAttribute('target')) && link.protocol !== 'javascript:') report(event, 'link', link.href);
      return;
    }
  }, true);
  window.addEventListener('submit', function (event) {
    try {
      var form = event.target, by = event.submitter;
      var own = function (name, fallback) { return by && by.hasAttribute('form' + name) ? by.getAttribute('form' + name) : fallback; };
      if (!aimsHere(own('target', form.getAttribute('target')))) return;
      var method = (own('method', form.getAttribute('method')) || 'get').toLowerCase();
      var action = new URL(by && by.hasAttribute('formaction') ? by.formAction : form.action, document.baseURI);
      if (method === 'dialog' || action.protocol === 'javascript:') return;
      var url = action.href;
      if (method !== 'post') {
        var hash = action.hash;
        action.search = ''; action.hash = '';
        url = action.href + '?' + new URLSearchParams(new FormData(form, by || undefined)).toString() + hash;
      }
      report(event, 'form', url);
    } catch (e) { }
  }, true);
})())JS";

// What a finger's tap does to a page: the element under the point (inside same-origin frames too)
// gets the pointer and mouse events of a touch, in their order, then a click; a mousedown the page
// does not cancel moves the focus as a press would. The script runs in a world of its own, so the
// page's globals cannot change what it does; the page's listeners see the events as usual.
constexpr const char* tapWorld = "hybrid-touch";
// Descends into same-origin frames by moving the point into the frame's own coordinates, less its
// border: a frame whose left edge is at 100 with a 2 px border turns x=150 into 48. A cross-origin
// frame has no readable document, so the frame element itself gets the events. Pointer events are
// skipped where the page has no `PointerEvent`. Returns null when nothing is under the point,
// otherwise the target's tag name.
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

// Lives as long as its `WebView`, which owns it; every field is reached from the static callbacks
// through the user data pointer they were connected with.
class WebViewPrivate {
public:
    // Only binds the owner; the `WebView` constructor creates and stores the WebKit objects.
    explicit WebViewPrivate(WebView& owner)
        : owner(owner)
    {
    }

    // Handler of "decide-policy"; returns TRUE whenever it has taken the decision, including a
    // decision held for later.
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
    // Handler of "load-changed"; turns WebKit's load events into delegate calls and drives the
    // time-out.
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    // Handler of "load-failed"; reports the failure once per load.
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data);
    // Handler of "script-message-received::<name>" for plain message handlers; `data` carries the
    // handler name.
    static void messageReceived(WebKitUserContentManager*, JSCValue* value, gpointer data);
    // Handler of "script-message-with-reply-received::<name>"; the handler's answer is returned to
    // the page.
    static gboolean messageWithReplyReceived(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);
    // Handler of the activation recorder's messages, both single reports and settled batches.
    static void activationReported(WebKitUserContentManager*, JSCValue* value, gpointer data);

    // A navigation that waits for the main frame's report of a click or submission to settle.
    struct HeldNavigation {
        // Referenced while held; `releaseHeld` or the destructor decides it and drops that
        // reference.
        WebKitPolicyDecision* decision;
        std::string uri;
        NavigationType type;
    };

    // Answers a navigation action: own loads first, then navigations that wait for an activation
    // to settle, then everything else through the classifier.
    void decideNavigation(WebKitPolicyDecision* decision, const std::string& uri, NavigationType type);
    // `apiLoad` is true only for a load asked for through the API, so that a refusal can cancel
    // its armed time-out.
    void decide(WebKitPolicyDecision* decision, const std::string& uri, NavigationType type, LoadTarget target, bool apiLoad = false);
    // Decides every held navigation at once and ends the wait timer.
    void releaseHeld();
    // Returns whether the load may go ahead; an allowed top-level load is also remembered for the
    // main-frame check.
    bool ask(const std::string& uri, NavigationType type, LoadTarget target, bool apiLoad = false);
    // Called at most once per main-frame load, from the response, the commit or a failure,
    // whichever comes first.
    bool confirmMainFrameLoad(const std::string& uri, NavigationType type);
    // With eight entries already queued, a ninth pushes out the oldest, which is the most likely
    // one never to be asked about.
    void rememberOwnLoad(std::string uri, bool asked)
    {
        // A load WebKit dropped before asking must not linger for ever.
        constexpr size_t maximumOwnLoads = 8;
        if (ownLoads.size() >= maximumOwnLoads)
            ownLoads.pop_front();
        ownLoads.push_back({ std::move(uri), asked });
    }
    // Brings the view's settings in line with the custom, process or default agent before a
    // top-level request goes out.
    void applyUserAgent();
    // Arms a time-out of `seconds` for the next load to start; it does not start a timer.
    void startTimeout(double seconds);
    // Starts the timer for the load that has just started.
    void runTimeout();
    // Ends any running timer and clears both the armed and owned states.
    void stopTimeout();

    // A reference to the owner that holds this object, so it stays valid for this object's whole
    // life.
    WebView& owner;
    // Holds the sunk reference the constructor takes; released last in the destructor.
    WebKitWebView* view { nullptr };
    // Per view, so connections and handler registrations on it belong to this view alone.
    WebKitUserContentManager* contentManager { nullptr };
    // Set only by `showInOwnWindow`; destroyed with the view.
    GtkWidget* ownWindow { nullptr };
    // Looked up by name on every message, so replacing a handler needs no new signal connection.
    std::map<std::string, WebView::MessageHandler> handlers;
    // Same lookup as `handlers`, for handlers whose answer goes back to the page.
    std::map<std::string, WebView::ReplyHandler> replyHandlers;
    // Loads asked for through the API whose question has not come yet, oldest first (a load asked for
    // right after another replaces it, but the first one's question may still come); `asked` when the
    // load was asked about already (a new-window link).
    struct OwnLoad {
        std::string uri;
        bool asked { false };
    };
    // Matched against WebKit's questions by exact address string.
    std::deque<OwnLoad> ownLoads;
    // Fed by `activationReported`; `decideNavigation` asks it whether a navigation waits, and
    // `releaseHeld` consumes and drops the settled entries.
    MainFrameActivations activations;
    // Navigations waiting for a settle report, in the order WebKit asked.
    std::vector<HeldNavigation> held;
    // One timer for the whole wait: the first held navigation creates it, and `releaseHeld` ends
    // it.
    std::shared_ptr<Timer> heldTimeout;
    // Addresses asked about and let go as top-level loads, until the main frame shows which load it
    // took; a main-frame load that is not among them was asked about as a frame load.
    std::vector<std::string> topLevelAllowed;
    // Reset when a load starts or is redirected, so every address the main frame arrives at is
    // checked once.
    bool mainLoadConfirmed { false };
    // Present only while a load owns its time-out and the timer runs.
    std::shared_ptr<Timer> timeout;
    // Where the current touch began in view coordinates; empty when no touch is in progress.
    std::optional<Point> touchStart;
    // True from WebKit's start event to its finish event; no finish or failure is reported to the
    // delegate outside that span.
    bool started { false };
    // Set once a failure has been reported, which keeps a second failure and the later finish
    // event from reaching the delegate.
    bool failed { false };
    // Set when the timer stopped the load, so that the failure which follows is reported as a
    // time-out.
    bool timedOut { false };
    // The time-out belongs to the load that `loadRequest` asked for: armed until that load starts,
    // then owned by it, so that only its own end stops the timer (a load it replaces ends later).
    // Its clock runs from the load's start: a time-out that expired before the load had even begun
    // would have nothing to stop, and the load could then hang unreported.
    bool timeoutArmed { false };
    // Set when the armed time-out passes to a load that started; only then do commit, finish and
    // failure stop it.
    bool timeoutOwned { false };
    // Kept by `startTimeout` until the load starts and `runTimeout` builds the timer from it.
    double timeoutSeconds { 0 };
};

// Three kinds of question come here: a response, a new-window action and a navigation action.
// Returning FALSE leaves the decision to WebKit's default handling.
gboolean WebViewPrivate::decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
{
    auto* self = static_cast<WebViewPrivate*>(data);
    // The delegate may drop its last reference to the view during the call; this reference keeps
    // the view and its state alive until the handler returns. `create` makes sure the view is
    // owned by a shared pointer.
    auto keepAlive = self->owner.shared_from_this();
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        // The one certain word on which frame loads what: the main frame's own document.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // Subresources, frame documents and any later response in an already confirmed load all
        // get WebKit's default decision.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response) || self->mainLoadConfirmed)
            return FALSE;
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        // A response carries no navigation type, so a second question about this address is asked
        // as `Other`.
        if (self->confirmMainFrameLoad(uri ? uri : "", NavigationType::Other))
            return FALSE;
        // Ignoring the main document's response stops the load it belongs to.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Both remaining kinds of question are navigation decisions that carry an action.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    NavigationType navigationType = toNavigationType(webkit_navigation_action_get_navigation_type(action));

    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A phone's web view has no second window: the address loads in this view, as a link would,
        // asked about once, here.
        webkit_policy_decision_ignore(decision);
        // Asked once here as a top-level load; the entry is remembered as already asked, so
        // WebKit's navigation question about it is let through without a second delegate call.
        if (self->ask(uri, navigationType, LoadTarget::TopLevel)) {
            self->rememberOwnLoad(uri, true);
            self->applyUserAgent();
            webkit_web_view_load_uri(self->view, uri.c_str());
        }
        return TRUE;
    }
    // Always TRUE: a held decision stays referenced and is decided later.
    self->decideNavigation(decision, uri, navigationType);
    return TRUE;
}

// A match also removes every older own load, because a newer API load replaces them: with [a, b,
// c] queued, a question about b removes a and b and leaves c.
void WebViewPrivate::decideNavigation(WebKitPolicyDecision* decision, const std::string& uri, NavigationType type)
{
    auto own = std::find_if(ownLoads.begin(), ownLoads.end(), [&](const OwnLoad& load) { return load.uri == uri; });
    if (own != ownLoads.end()) {
        bool asked = own->asked;
        ownLoads.erase(ownLoads.begin(), own + 1);
        // New-window loads were asked about when the window was requested; the address joins
        // `topLevelAllowed` so the main-frame check passes too.
        if (asked) {
            topLevelAllowed.push_back(uri);
            webkit_policy_decision_use(decision);
            return;
        }
        // The delegate is asked about the API load as a top-level load.
        decide(decision, uri, type, LoadTarget::TopLevel, true);
        return;
    }
    // The report of a click or submission that may have started this navigation has not settled
    // yet, so the navigation waits.
    if (activations.pending(type, uri)) {
        // The decision must outlive this signal handler, which is why it gets its own reference.
        g_object_ref(decision);
        held.push_back({ decision, uri, type });
        // A report that never settles (its document went first) must not hold the load for ever.
        if (!heldTimeout) {
            std::weak_ptr<View> weakOwner = owner.weak_from_this();
            // Holds only a weak pointer, so a view that is gone is left alone; the destructor also
            // ends the timer.
            heldTimeout = Timer::create(std::chrono::milliseconds(1000), false, [weakOwner](Timer&) {
                if (auto owner = std::static_pointer_cast<WebView>(weakOwner.lock()))
                    owner->m_private->releaseHeld();
            });
            heldTimeout->schedule();
        }
        return;
    }
    // The current, back and forward addresses let the classifier tell which target the navigation
    // has.
    NavigationFacts facts;
    facts.type = type;
    facts.uri = uri;
    const char* current = webkit_web_view_get_uri(view);
    facts.currentUri = current ? current : "";
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
    // Either history item may be absent, which leaves that address unset.
    if (auto* item = webkit_back_forward_list_get_back_item(history))
        facts.backUri = webkit_back_forward_list_item_get_uri(item);
    if (auto* item = webkit_back_forward_list_get_forward_item(history))
        facts.forwardUri = webkit_back_forward_list_item_get_uri(item);
    decide(decision, uri, type, NavigationClassifier::classify(facts));
}

// The held navigations are classified from their activation alone, without the current or history
// addresses.
void WebViewPrivate::releaseHeld()
{
    if (heldTimeout) {
        heldTimeout->invalidate();
        heldTimeout.reset();
    }
    // Taking the list before deciding means a navigation held while the delegate runs joins a
    // fresh list instead of the one being walked.
    auto waiting = std::exchange(held, {});
    for (auto& navigation : waiting) {
        NavigationFacts facts;
        facts.type = navigation.type;
        facts.uri = navigation.uri;
        // The settled activation that matches this navigation, if any, becomes a fact for the
        // classifier.
        facts.mainFrameActivation = activations.consume(navigation.type, navigation.uri);
        decide(navigation.decision, navigation.uri, navigation.type, NavigationClassifier::classify(facts));
        g_object_unref(navigation.decision);
    }
    // Settled activations that no navigation took are dropped, so they cannot match a later
    // navigation.
    activations.dropSettled();
}

// The recorder posts JSON text; a value that is not a string, or text that does not parse to an
// object, is ignored. A settled batch like [[3,true],[4,false]] gives outcomes (3, true) and (4,
// false); malformed entries are skipped. Any kind other than "form" counts as a link.
void WebViewPrivate::activationReported(WebKitUserContentManager*, JSCValue* value, gpointer data)
{
    auto* self = static_cast<WebViewPrivate*>(data);
    auto keepAlive = self->owner.shared_from_this();
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    // The parse does not throw: a null text becomes an empty string, whose discarded result fails
    // the object check.
    auto report = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    if (!report.is_object())
        return;
    if (report.contains("settled") && report["settled"].is_array()) {
        std::vector<std::pair<uint64_t, bool>> outcomes;
        for (const auto& entry : report["settled"])
            if (entry.is_array() && entry.size() == 2 && entry[0].is_number_unsigned() && entry[1].is_boolean())
                outcomes.emplace_back(entry[0].get<uint64_t>(), entry[1].get<bool>());
        self->activations.settle(outcomes);
        // Every navigation that the settled events started has been asked about by now.
        self->releaseHeld();
        return;
    }
    if (report.contains("id") && report["id"].is_number_unsigned() && report.contains("url") && report["url"].is_string()) {
        auto kind = report.value("kind", "") == "form" ? MainFrameActivations::Kind::Form : MainFrameActivations::Kind::Link;
        self->activations.record(report["id"].get<uint64_t>(), kind, report["url"].get<std::string>());
    }
}

// An address the classifier cannot read is refused without asking the delegate. A top-level load
// is its own main document; a frame's main document is the view's current address. With no
// delegate every readable address is allowed.
bool WebViewPrivate::ask(const std::string& uri, NavigationType type, LoadTarget target, bool apiLoad)
{
    // Every load is offered to the delegate; one whose address cannot be read is refused unasked.
    auto url = NavigationClassifier::readableUrl(uri);
    if (!url) {
        Log::line("WebView: refused a load whose address cannot be read: " + uri);
        return false;
    }
    bool isMainFrame = target == LoadTarget::TopLevel;
    URLRequest request(*url);
    request.setMainDocumentURL(isMainFrame ? std::optional<Url>(*url) : owner.url());
    auto delegate = owner.delegate();
    bool allowed = !delegate || delegate->shouldStartLoad(owner, request, type, isMainFrame);
    if (!allowed) {
        // A refused load never starts; its time-out must not fall to a later load.
        if (apiLoad && timeoutArmed)
            stopTimeout();
        return false;
    }
    // Remembering the address lets the main-frame check accept it without asking again; the user
    // agent is set before the request goes out.
    if (isMainFrame) {
        topLevelAllowed.push_back(uri);
        applyUserAgent();
    }
    return true;
}

// Uses the decision when `ask` allows the load and ignores it otherwise.
void WebViewPrivate::decide(WebKitPolicyDecision* decision, const std::string& uri, NavigationType type, LoadTarget target, bool apiLoad)
{
    if (ask(uri, type, target, apiLoad))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
}

// If the main frame's address was among those allowed as top-level loads, the load is accepted.
// Otherwise it was allowed as a frame's load (say, a frame navigation to x that the main frame
// then shows) and the delegate is asked again with x as a main-frame load.
bool WebViewPrivate::confirmMainFrameLoad(const std::string& uri, NavigationType type)
{
    // Set first, so a second response or commit in the same load does not ask again.
    mainLoadConfirmed = true;
    // The list is emptied on every check, so an address allowed for an earlier load cannot approve
    // a later one.
    auto allowed = std::exchange(topLevelAllowed, {});
    if (std::find(allowed.begin(), allowed.end(), uri) != allowed.end())
        return true;
    // The main frame took a load that was asked about as a frame's: it is asked about again, as what
    // it is, before the page hears of its end.
    return ask(uri, type, LoadTarget::TopLevel);
}

// The custom agent wins over the process agent; with neither, the setting goes back to WebKit's
// default. It is written only when the value differs from the current one.
void WebViewPrivate::applyUserAgent()
{
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    std::optional<std::string> agent = owner.m_customUserAgent ? owner.m_customUserAgent : s_processUserAgent;
    const char* current = webkit_settings_get_user_agent(settings);
    if (agent) {
        if (!current || *agent != current)
            webkit_settings_set_user_agent(settings, agent->c_str());
    } else if (current && WebView::defaultUserAgent() != current) {
        // Setting a null agent restores WebKit's own default.
        webkit_settings_set_user_agent(settings, nullptr);
    }
}

// Any earlier time-out ends first. A non-positive interval leaves nothing armed: a request with
// timeoutInterval 0 has no time-out.
void WebViewPrivate::startTimeout(double seconds)
{
    stopTimeout();
    timedOut = false;
    if (seconds <= 0)
        return;
    timeoutArmed = true;
    timeoutSeconds = seconds;
}

// Seconds become whole milliseconds by truncation: 2.5 s runs 2500 ms. When it fires on a view
// that is loading, the time-out marks the load timed out and stops it; WebKit then reports a
// failure, which `loadFailed` turns into a time-out.
void WebViewPrivate::runTimeout()
{
    std::weak_ptr<View> weakOwner = owner.weak_from_this();
    timeout = Timer::create(std::chrono::milliseconds(static_cast<int64_t>(timeoutSeconds * 1000)), false, [weakOwner](Timer&) {
        auto owner = std::static_pointer_cast<WebView>(weakOwner.lock());
        if (!owner)
            return;
        auto& self = *owner->m_private;
        self.timeout.reset();
        // Nothing is loading and no load is under way, so there is nothing to stop.
        if (!webkit_web_view_is_loading(self.view) && !self.started)
            return;
        self.timedOut = true;
        webkit_web_view_stop_loading(self.view);
    });
    timeout->schedule();
}

// Both flags are cleared along with the timer, so no later load can take over a stale time-out.
void WebViewPrivate::stopTimeout()
{
    if (timeout) {
        timeout->invalidate();
        timeout.reset();
    }
    timeoutArmed = false;
    timeoutOwned = false;
}

// Each new load clears the failure and confirmation state and takes over an armed time-out. A
// redirect makes the new address need confirming. A commit confirms a load that no response
// confirmed and ends the time-out. Finish is reported only for a started load with no failure
// reported, because WebKit's finish event also follows a failure.
void WebViewPrivate::loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<WebViewPrivate*>(data);
    auto keepAlive = self->owner.shared_from_this();
    if (event == WEBKIT_LOAD_STARTED) {
        self->started = true;
        self->failed = false;
        self->mainLoadConfirmed = false;
        if (self->timeoutArmed) {
            self->timeoutArmed = false;
            self->timeoutOwned = true;
            self->runTimeout();
        }
        if (auto delegate = self->owner.delegate())
            delegate->didStartLoad(self->owner);
    } else if (event == WEBKIT_LOAD_REDIRECTED) {
        self->mainLoadConfirmed = false;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // A document without a response of its own (about:blank) shows its address only now.
        if (!self->mainLoadConfirmed) {
            const char* uri = webkit_web_view_get_uri(self->view);
            // A main-frame address the delegate refuses at commit stops the load.
            if (!self->confirmMainFrameLoad(uri ? uri : "", NavigationType::Other))
                webkit_web_view_stop_loading(self->view);
        }
        // The time-out guards the page's own request: once its answer has arrived, a resource of the
        // page that is slow to come must not turn the shown page into a failed load.
        if (self->timeoutOwned)
            self->stopTimeout();
        if (auto delegate = self->owner.delegate())
            delegate->didCommitLoad(self->owner);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        // Read before clearing, because a finish event with no start before it must not reach the
        // delegate.
        bool wasStarted = self->started;
        self->started = false;
        if (self->timeoutOwned)
            self->stopTimeout();
        if (wasStarted && !self->failed) {
            if (auto delegate = self->owner.delegate())
                delegate->didFinishLoad(self->owner);
        }
        // Cleared so the next load starts with no failure recorded.
        self->failed = false;
        self->timedOut = false;
    }
}

// The time-out's own stop comes back here as WebKit's cancellation and is reported as `TimedOut`
// instead. Each load reports at most one failure, and only after it started.
gboolean WebViewPrivate::loadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data)
{
    auto* self = static_cast<WebViewPrivate*>(data);
    auto keepAlive = self->owner.shared_from_this();
    // A load that fails before its answer came is told as what it was before its failure is.
    if (self->started && !self->failed && !self->mainLoadConfirmed)
        self->confirmMainFrameLoad(uri ? uri : "", NavigationType::Other);
    if (self->timeoutOwned)
        self->stopTimeout();
    WebError webError = toWebError(error);
    if (self->timedOut) {
        self->timedOut = false;
        // The timer's stop would otherwise reach the delegate as an ordinary cancellation.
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
// Strings are passed as their text and other values as JSON text; "null" stands in when neither
// conversion gives text. postMessage("hi") gives hi; postMessage({a:1}) gives {"a":1}.
std::string messageBody(JSCValue* value)
{
    char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    std::string body = text ? text : "null";
    g_free(text);
    return body;
}
}

// A name with no handler, such as one removed while its connection remains, is ignored.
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
    // A copy, so a handler that removes itself does not destroy the function while it runs.
    auto handler = it->second;
    handler(messageBody(value));
}

// With no handler for the name it returns FALSE, leaving the message unhandled. An empty answer
// reaches the page as null, so a handler cannot send back the empty string.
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
    // Released after being handed to the reply, which does not need this reference.
    g_object_unref(result);
    return TRUE;
}

// Views are made only here, owned by a shared pointer, because every callback calls
// `shared_from_this`.
std::shared_ptr<WebView> WebView::create(const Rect& frame)
{
    return std::shared_ptr<WebView>(new WebView(frame));
}

// New views share the one network session, cannot open windows from script without a gesture and
// need a gesture for media. The activation recorder goes into the top frame at document start, in
// a world of its own, with its handler registered in that same world. All signals are connected
// with `d` as their data, which the destructor uses to disconnect them.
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
    // The web view starts as a floating widget; sinking gives this view its own reference,
    // independent of any parent, which the destructor releases.
    g_object_ref_sink(d.view);
    // The size request uses the frame's size truncated to whole pixels.
    gtk_widget_set_size_request(GTK_WIDGET(d.view), static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
    WebKitUserScript* recorder = webkit_user_script_new_for_world(activationRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, activationWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(d.contentManager, recorder);
    webkit_user_script_unref(recorder);
    webkit_user_content_manager_register_script_message_handler(d.contentManager, activationHandler, activationWorld);
    g_signal_connect(d.contentManager, (std::string("script-message-received::") + activationHandler).c_str(),
        G_CALLBACK(WebViewPrivate::activationReported), &d);
    g_signal_connect(d.view, "decide-policy", G_CALLBACK(WebViewPrivate::decidePolicy), &d);
    g_signal_connect(d.view, "load-changed", G_CALLBACK(WebViewPrivate::loadChanged), &d);
    g_signal_connect(d.view, "load-failed", G_CALLBACK(WebViewPrivate::loadFailed), &d);
    // Gives the view the process or default agent before any load asks for it.
    d.applyUserAgent();
}

// Held decisions are answered before the signals go, so WebKit is not left waiting. Every
// connection is removed before the view and content manager are released, so no callback can reach
// the state this destructor frees.
WebView::~WebView()
{
    auto& d = *m_private;
    d.stopTimeout();
    if (d.heldTimeout)
        d.heldTimeout->invalidate();
    for (auto& navigation : d.held) {
        webkit_policy_decision_ignore(navigation.decision);
        g_object_unref(navigation.decision);
    }
    // Matches only connections whose data is `d`; the named handler connections carry their own
    // pairs and are matched by function below.
    g_signal_handlers_disconnect_by_data(d.view, &d);
    g_signal_handlers_disconnect_by_data(d.contentManager, &d);
    webkit_user_content_manager_unregister_script_message_handler(d.contentManager, activationHandler, activationWorld);
    for (const auto& [name, handler] : d.handlers)
        webkit_user_content_manager_unregister_script_message_handler(d.contentManager, name.c_str(), nullptr);
    for (const auto& [name, handler] : d.replyHandlers)
        webkit_user_content_manager_unregister_script_message_handler(d.contentManager, name.c_str(), nullptr);
    // Removing these connections frees each name pair through its destroy notify.
    g_signal_handlers_disconnect_matched(d.contentManager, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
        reinterpret_cast<gpointer>(WebViewPrivate::messageReceived), nullptr);
    g_signal_handlers_disconnect_matched(d.contentManager, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
        reinterpret_cast<gpointer>(WebViewPrivate::messageWithReplyReceived), nullptr);
    if (d.ownWindow)
        gtk_window_destroy(GTK_WINDOW(d.ownWindow));
    g_object_unref(d.view);
    g_object_unref(d.contentManager);
}

// The address is queued before WebKit can ask about it, and the time-out is armed before the load
// can start. Only the URL goes into WebKit's request; any other method is logged and sent as GET.
void WebView::loadRequest(const URLRequest& request)
{
    auto& d = *m_private;
    d.rememberOwnLoad(request.url().absoluteString(), false);
    d.applyUserAgent();
    WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url().absoluteString().c_str());
    if (request.httpMethod() != "GET")
        Log::line("WebView: only GET requests are loaded; " + request.httpMethod() + " is sent as GET");
    // Armed now, so that the load's start event finds it and starts the timer.
    d.startTimeout(request.timeoutInterval());
    webkit_web_view_load_request(d.view, uriRequest);
    g_object_unref(uriRequest);
}

// A new document replaces any request in progress, so its time-out ends; HTML loads get none of
// their own. Without a base URL the load is queued as about:blank, the address WebKit gives it.
void WebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseUrl)
{
    auto& d = *m_private;
    d.stopTimeout();
    d.rememberOwnLoad(baseUrl ? baseUrl->absoluteString() : std::string("about:blank"), false);
    d.applyUserAgent();
    webkit_web_view_load_html(d.view, html.c_str(), baseUrl ? baseUrl->absoluteString().c_str() : nullptr);
}

// Runs in the page's main world. Without a completion the script is started with no callback;
// otherwise the completion goes on the heap and `finishScript` frees it.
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

// A completion is always supplied, so every call takes the same path through `finishScript`; the
// dictionary keys become the function body's argument names.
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
    // WebKit reports the stop as a failed load, which reaches the delegate as a cancellation.
    webkit_web_view_stop_loading(m_private->view);
}

// A second call with the same name only replaces the handler. The first call registers the name in
// the main world and connects a closure whose name pair the connection frees when it is removed.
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

// The same as `addScriptMessageHandler`, for handlers whose string answer goes back to the page.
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

// The name is unregistered if either kind of handler had it. The signal connections stay; their
// callbacks find no handler and return.
void WebView::removeScriptMessageHandler(const std::string& name)
{
    auto& d = *m_private;
    if (d.handlers.erase(name) + d.replyHandlers.erase(name))
        webkit_user_content_manager_unregister_script_message_handler(d.contentManager, name.c_str(), nullptr);
}

// Added to the main world, so the page's own scripts can reach it.
void WebView::addUserScript(const std::string& source, bool atDocumentStart, bool mainFrameOnly)
{
    WebKitUserScript* script = webkit_user_script_new(source.c_str(),
        mainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        atDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_private->contentManager, script);
    webkit_user_script_unref(script);
}

// A second call leaves the existing window alone, whatever size it asks for; the window becomes
// the web view's parent.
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
            // This error maps to `UnsupportedURL` through `toWebError`.
            GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "unsupported URL: %s", webkit_uri_scheme_request_get_uri(request));
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
        },
        nullptr, nullptr);
}

// Knows only schemes registered through this class.
bool WebView::isRegisteredURLScheme(const std::string& scheme)
{
    return s_registeredSchemes.count(scheme) != 0;
}

// Takes effect for views created after the call.
void WebView::setInspectorEnabled(bool enabled)
{
    s_inspectorEnabled = enabled;
}

// A view uses the new agent from its next `applyUserAgent`, that is its next load or custom-agent
// change.
void WebView::setProcessUserAgent(std::optional<std::string> agent)
{
    s_processUserAgent = std::move(agent);
}

std::optional<std::string> WebView::processUserAgent()
{
    return s_processUserAgent;
}

// WebKit's agent for settings left untouched, computed once from fresh settings and kept for the
// process.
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
    // A view without an agent of its own reports WebKit's default.
    return agent ? agent : defaultUserAgent();
}

void WebView::setCustomUserAgent(std::optional<std::string> agent)
{
    // Applied at once to the settings; requests already sent keep the agent they had.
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

// The WebKit web view itself, typed as `void*` for the platform-neutral interface.
void* WebView::nativeWidget() const
{
    return m_private->view;
}

void WebView::touchesBegan(const Touch& touch)
{
    // The start point in view coordinates, against which the end point is measured.
    m_private->touchStart = touch.locationInView(this);
}

// Movement is not tracked: only the start and end points decide, so a finger that wanders and
// comes back within the slop still taps.
void WebView::touchesMoved(const Touch&)
{
}

// A tap needs a recorded start, an end inside the view, and at most `tapSlop` between the two:
// from (10,10), an end at (16,18) is exactly 10 and taps, while (17,18) is about 10.6 and does
// not.
void WebView::touchesEnded(const Touch& touch)
{
    auto start = std::exchange(m_private->touchStart, std::nullopt);
    Point point = touch.locationInView(this);
    if (!start || !pointInside(point) || std::hypot(point.x - start->x, point.y - start->y) > tapSlop)
        return;
    // The page's coordinates are CSS pixels of the visible area, which zooming scales.
    double zoom = webkit_web_view_get_zoom_level(m_private->view);
    // A zoom level that is zero or negative would make the division below meaningless, so 1 is
    // used instead.
    if (zoom <= 0)
        zoom = 1;
    // With the bounds' origin at (0,50), a tap at (100,150) and zoom 2 lands on (50,50) in the
    // page.
    Point inPage { (point.x - bounds().x()) / zoom, (point.y - bounds().y()) / zoom };
    // JSON numbers give the script valid number literals for any coordinate.
    std::string script = std::string(tapFunction) + "(" + nlohmann::json(inPage.x).dump() + ", " + nlohmann::json(inPage.y).dump() + ")";
    // Run in the tap world with no callback, so the returned tag name is not used.
    webkit_web_view_evaluate_javascript(m_private->view, script.c_str(), static_cast<gssize>(script.size()), tapWorld, nullptr, nullptr,
        nullptr, nullptr);
}

void WebView::touchesCancelled(const Touch&)
{
    // Cancelling a touch forgets its start, so a later end without a new start is not a tap.
    m_private->touchStart.reset();
}

// Adds the current address, or null when there is none, and whether a load is in progress.
void WebView::describe(nlohmann::json& entry) const
{
    View::describe(entry);
    auto current = url();
    entry["url"] = current ? nlohmann::json(current->absoluteString()) : nlohmann::json(nullptr);
    entry["loading"] = isLoading();
}

}
