/*
 * The in-app browser plug-in sends an `open` to one of three places: the shell's own web view, the
 * system, or a browser screen that is made at the first such opening and reused after that. It
 * shows, hides and closes that screen, injects script or style into its page, and reports load
 * events over the callback held from `open`. An opening that clears cookies queues its navigation
 * until the deletion finishes, and `navigateReadyOnes` drains that queue in order.
 * `m_previousStatusBarStyle` is -1 while the screen is hidden. Injection answers come back as
 * navigations to `resultScheme` and are matched against `m_injectedCallbacks`; `browserExit`
 * resets all of this state.
 */
#include "Plugins/inappbrowser/HXQInAppBrowser.h"

#include "Plugins/inappbrowser/HXQInAppBrowserNavigationController.h"
#include "Plugins/inappbrowser/HXQInAppBrowserOptions.h"
#include "Plugins/inappbrowser/HXQInAppBrowserViewController.h"
#include "kestrin/ShellOpenUrlNotification.h"
#include "kestrin/ShellServices.h"
#include "kestrin/ShellViewController.h"
#include "kestrin/ShellWebEngine.h"
#include "kestrin/UserAgentLock.h"
#include "platform/foundation/JsonText.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemVersion.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Device.h"
#include "platform/webkit/HTTPCookieStorage.h"
#include "platform/webkit/WebView.h"

#include <algorithm>
#include <cctype>

using kestrin::CallResult;
using kestrin::PluginCommand;
using kestrin::ResultStatus;

namespace {

// Cookies of this domain belong to local files and survive the browser's cache clearing.
constexpr const char* fileCookieDomain = ".^filecookies^";

// True when the device's system version equals `version` or is newer.
bool systemVersionAtLeast(const char* version)
{
    return platform::SystemVersion::compare(platform::Device::currentDevice().systemVersion(), version) >= 0;
}

// Lowercases byte by byte; the cast to unsigned char keeps `tolower` defined for bytes above 127.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The script that makes the hidden bridge frame, once per page.
constexpr const char* bridgeScript
    = "(function(d){_hxqIframeBridge=d.getElementById('_hxqIframeBridge');if(!_hxqIframeBridge) {var e = _hxqIframeBridge = "
      "d.createElement('iframe');e.id='_hxqIframeBridge'; e.style.display='none';d.body.appendChild(e);}})(document)";

// In the templates "%@" marks the callback reference and "%%@" the source; in those used without a
// callback "%@" marks the source.
constexpr const char* scriptCodeWithCallback = "_hxqIframeBridge.src='vaq-iab://%@/'+encodeURIComponent(JSON.stringify([eval(%%@)]));";
// After `inject` has filled this template, "%@" holds the callback and "%%@" is left in place for
// the source literal.
constexpr const char* scriptFileWithCallback = "(function(d) { var c = d.createElement('script'); c.src = %%@; c.onload = function() { "
                                               "_hxqIframeBridge.src='vaq-iab://%@'; }; d.body.appendChild(c); })(document)";
// `inject` turns this "%@" into "%%@", so every wrapper ends up with the same source mark.
constexpr const char* scriptFileWithoutCallback = "(function(d) { var c = d.createElement('script'); c.src = %@; d.body.appendChild(c); })(document)";
constexpr const char* styleCodeWithCallback = "(function(d) { var c = d.createElement('style'); c.innerHTML = %%@; c.onload = function() { "
                                              "_hxqIframeBridge.src='vaq-iab://%@'; }; d.body.appendChild(c); })(document)";
constexpr const char* styleCodeWithoutCallback
    = "(function(d) { var c = d.createElement('style'); c.innerHTML = %@; d.body.appendChild(c); })(document)";
constexpr const char* styleFileWithCallback
    = "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; c.type='text/css'; c.href = %%@; c.onload = function() { "
      "_hxqIframeBridge.src='vaq-iab://%@'; }; d.body.appendChild(c); })(document)";
constexpr const char* styleFileWithoutCallback = "(function(d) { var c = d.createElement('link'); c.rel='stylesheet', c.type='text/css'; "
                                                 "c.href = %@; d.body.appendChild(c); })(document)";

// Replaces each mark by its text as it is: a "%" in either text means nothing.
std::string fillTemplate(const std::string& wrapper, const std::string& callback, const std::string& source)
{
    // For example, "a%%@b%@" with callback "X" and source "S" gives "aSbX".
    std::string out;
    for (size_t i = 0; i < wrapper.size();) {
        // "%%@" must be tested first: testing "%@" first would copy the leading "%" and then take
        // the rest as a callback mark.
        if (wrapper.compare(i, 3, "%%@") == 0) {
            out += source;
            i += 3;
        } else if (wrapper.compare(i, 2, "%@") == 0) {
            out += callback;
            i += 2;
        } else {
            out += wrapper[i++];
        }
    }
    return out;
}

// A result nested deeper than this is not taken as JSON.
constexpr int maximumResultNesting = 512;

// Searches recursively: an array or object that holds binary anywhere counts, at any depth.
bool holdsBytes(const nlohmann::json& value)
{
    if (value.is_binary())
        return true;
    if (value.is_structured())
        return std::any_of(value.begin(), value.end(), [](const nlohmann::json& item) { return holdsBytes(item); });
    return false;
}

// A string setting is used as its raw text and any other value as its JSON text, so 5 gives "5".
std::string settingText(const nlohmann::json& value)
{
    return value.is_string() ? value.get<std::string>() : value.dump();
}

}

// `show`, `hide` and `close` take a pointer, so that internal calls can pass null; the lambdas
// adapt them to the action signature.
HXQInAppBrowser::HXQInAppBrowser()
{
    registerAction("open", &HXQInAppBrowser::open);
    registerAction("show", [this](const PluginCommand& command) { show(&command); });
    registerAction("hide", [this](const PluginCommand& command) { hide(&command); });
    registerAction("close", [this](const PluginCommand& command) { close(&command); });
    registerAction("injectScriptCode", &HXQInAppBrowser::injectScriptCode);
    registerAction("injectScriptFile", &HXQInAppBrowser::injectScriptFile);
    registerAction("injectStyleCode", &HXQInAppBrowser::injectStyleCode);
    registerAction("injectStyleFile", &HXQInAppBrowser::injectStyleFile);
    // Registers `resultScheme` with the web view so the injection answers arrive under it.
    platform::WebView::registerURLScheme(resultScheme);
}

HXQInAppBrowser::~HXQInAppBrowser()
{
    // Detaches the screen's navigation delegate so that nothing calls back into a plug-in that is
    // being destroyed.
    if (m_inAppBrowserViewController)
        m_inAppBrowserViewController->setNavigationDelegate({});
}

void HXQInAppBrowser::onAttach()
{
    // -1 marks the screen as not shown; the compiled callback pattern is dropped and is built
    // again on first use.
    m_previousStatusBarStyle = -1;
    m_callbackIdPattern.reset();
}

std::optional<nlohmann::json> HXQInAppBrowser::settingForKey(const std::string& key) const
{
    auto services = shellServices();
    // No shell services means no setting.
    return services ? services->settingForKey(key) : std::nullopt;
}

bool HXQInAppBrowser::isSystemUrl(const std::optional<platform::Url>& url) const
{
    // An absent URL is never a system URL; only the `appStoreHost` host counts.
    return url && url->host() == appStoreHost;
}

void HXQInAppBrowser::open(const PluginCommand& command)
{
    // Arguments: 0 is the address, 1 is the target (default "_self"), and 2 is the options text.
    nlohmann::json address = command.argumentAt(0);
    nlohmann::json targetArgument = command.argumentAt(1, "_self");
    std::string options = command.argumentAt(2, "", kestrin::ArgKind::String).get<std::string>();

    // The app name is read for itself: the options parser passes the item over.
    static const std::string appNameItem = "appName=";
    // Takes the text after "appName=" up to the next comma or the end:
    // "location=no,appName=Foo,hidden=yes" gives "Foo".
    if (auto at = options.find(appNameItem); at != std::string::npos) {
        std::string rest = options.substr(at + appNameItem.size());
        browserAppName() = rest.substr(0, rest.find(','));
    } else {
        browserAppName() = defaultAppName;
    }
    // Each `open` replaces the callback that later load and exit events go to.
    m_callbackId = command.callbackRef();

    // The answer stays Ok even when the address forms no URL.
    CallResult result = CallResult::statusResult(ResultStatus::Ok);
    if (address.is_null()) {
        result = CallResult::textResult(ResultStatus::Error, std::string("incorrect number of arguments"));
    } else {
        // An address that is not text forms no URL; a target that is not text is "any other text".
        std::optional<platform::Url> url;
        if (address.is_string()) {
            auto engine = webEngine();
            auto base = engine ? engine->currentUrl() : std::nullopt;
            // A relative address is resolved against the shell page's current URL; with no current
            // URL it is parsed as it stands and may give nothing.
            url = base ? base->resolve(address.get<std::string>()) : platform::Url::parse(address.get<std::string>());
        }
        std::string target = targetArgument.is_string() ? targetArgument.get<std::string>() : std::string();
        // App Store addresses go to the system whatever target the page asked for.
        if (isSystemUrl(url))
            target = "_system";
        if (target == "_self")
            openInKestrinWebView(url, options);
        else if (target == "_system")
            openInSystem(url);
        else
            openInInAppBrowser(url, options);
    }
    // The callback is held even on the error answer, so that later events can use it.
    result.setHoldCallback(true);
    if (auto services = shellServices())
        services->sendResult(result, command.callbackRef());
}

void HXQInAppBrowser::openInKestrinWebView(const std::optional<platform::Url>& url, const std::string&)
{
    auto engine = webEngine();
    // Does nothing when there is no URL or no engine; the options are ignored.
    if (url && engine)
        engine->loadPage(platform::URLRequest(*url));
}

void HXQInAppBrowser::openInSystem(const std::optional<platform::Url>& url)
{
    std::any object;
    nlohmann::json userInfo;
    if (url) {
        object = *url;
        userInfo = { { "url", url->absoluteString() } };
    }
    // The notification is posted even without a URL, with an empty user info and object.
    platform::NotificationCenter::defaultCenter().post(kestrin::ShellOpenUrlNotification, this, userInfo, object);
    // What the system does with the address is not the page's business: the answer stays Ok.
    if (url)
        platform::Application::sharedApplication().openURL(*url);
}

void HXQInAppBrowser::openInInAppBrowser(const std::optional<platform::Url>& url, const std::string& options)
{
    // Options are parsed and applied on every opening, including when the screen already exists.
    auto record = HXQInAppBrowserOptions::parseOptions(options);
    bool clearing = record->clearcache || record->clearsessioncache;

    if (!m_inAppBrowserViewController) {
        std::string agent = kestrin::UserAgentLock::defaultAgent();
        // The override replaces the default agent, and the append text then goes after whichever
        // agent was chosen.
        if (auto override = settingForKey("OverrideUserAgent"))
            agent = settingText(*override);
        if (auto append = settingForKey("AppendUserAgent"))
            agent += settingText(*append);
        auto services = shellServices();
        // Without shell services the computed agent also stands in for the shell's agent.
        m_inAppBrowserViewController
            = HXQInAppBrowserViewController::create(agent, services ? services->shellUserAgent() : agent, record);
        m_inAppBrowserViewController->setNavigationDelegate(
            std::static_pointer_cast<HXQInAppBrowserNavigationDelegate>(std::static_pointer_cast<HXQInAppBrowser>(shared_from_this())));
        if (auto controller = shellController())
            m_inAppBrowserViewController->setOrientationDelegate(std::static_pointer_cast<kestrin::OrientationPolicy>(controller));
    }
    auto screen = m_inAppBrowserViewController;
    applyOptions(*screen, *record);

    // The cookies go whatever the address; the page loads once they are gone.
    if (clearing) {
        auto entry = std::make_shared<QueuedNavigation>(QueuedNavigation { screen, url, false });
        m_navigations.push_back(entry);
        std::weak_ptr<HXQInAppBrowser> weakThis = std::static_pointer_cast<HXQInAppBrowser>(shared_from_this());
        clearCookies(record->clearcache, record->clearsessioncache, [weakThis, entry] {
            entry->ready = true;
            if (auto plugin = weakThis.lock())
                plugin->navigateReadyOnes();
        });
    } else {
        // An entry that is ready at once still waits behind any earlier unready entry, so
        // navigations keep the order of their openings.
        m_navigations.push_back(std::make_shared<QueuedNavigation>(QueuedNavigation { screen, url, true }));
        navigateReadyOnes();
    }
    // `show` itself ignores the call if the screen is already shown.
    if (!record->hidden)
        show(nullptr);
}

void HXQInAppBrowser::clearCookies(bool all, bool sessionOnly, std::function<void()> done)
{
    auto& storage = platform::HTTPCookieStorage::sharedHTTPCookieStorage();
    // The session pass runs second; `done` runs once, after the last pass that was asked for.
    auto clearSession = [sessionOnly, done = std::move(done)](size_t) {
        if (!sessionOnly) {
            done();
            return;
        }
        platform::HTTPCookieStorage::sharedHTTPCookieStorage().deleteCookies(
            [](const platform::HTTPCookie& cookie) { return cookie.domain != fileCookieDomain && cookie.isSessionOnly(); },
            [done](size_t) { done(); });
    };
    // `all` deletes every cookie outside the file-cookie domain, and session cookies are then
    // deleted again if asked; otherwise only the session pass runs, or `done` runs at once.
    if (all)
        storage.deleteCookies([](const platform::HTTPCookie& cookie) { return cookie.domain != fileCookieDomain; }, std::move(clearSession));
    else
        clearSession(0);
}

void HXQInAppBrowser::navigateReadyOnes()
{
    // Stops at the first unready entry; entries behind it wait for its callback to call this
    // again.
    while (!m_navigations.empty() && m_navigations.front()->ready) {
        auto entry = m_navigations.front();
        m_navigations.pop_front();
        auto screen = entry->screen.lock();
        // A later opening of the same screen that goes in this same run replaces the address at once.
        bool replaced = false;
        // Scans only the ready entries right behind this one: with [A url1, B url2] both ready for
        // the same screen, A is skipped and B loads url2; if B were unready, A would load.
        for (auto later = m_navigations.begin(); later != m_navigations.end() && (*later)->ready && !replaced; ++later)
            replaced = (*later)->url && (*later)->screen.lock() == screen;
        // A screen released meanwhile or an entry without a URL navigates nowhere.
        if (screen && entry->url && !replaced)
            screen->navigateTo(*entry->url);
    }
}

void HXQInAppBrowser::applyOptions(HXQInAppBrowserViewController& screen, const HXQInAppBrowserOptions& options)
{
    screen.showLocationBar(options.location);
    screen.showToolBar(options.toolbar, options.toolbarposition);
    if (options.closebuttoncaption)
        screen.setCloseButtonTitle(*options.closebuttoncaption);

    // Matching ignores case, and an unknown or missing value gives full screen.
    std::string presentation = lowered(options.presentationstyle.value_or(""));
    screen.setModalPresentationStyle(presentation == "pagesheet" ? platform::ModalPresentationStyle::PageSheet
            : presentation == "formsheet"                         ? platform::ModalPresentationStyle::FormSheet
                                                                  : platform::ModalPresentationStyle::FullScreen);
    // An unknown or missing value gives cover vertical.
    std::string transition = lowered(options.transitionstyle.value_or(""));
    screen.setModalTransitionStyle(transition == "fliphorizontal" ? platform::ModalTransitionStyle::FlipHorizontal
            : transition == "crossdissolve"                       ? platform::ModalTransitionStyle::CrossDissolve
                                                                  : platform::ModalTransitionStyle::CoverVertical);

    auto& webView = *screen.webView();
    // Nothing turns bouncing back on once an opening has turned it off.
    if (options.disallowoverscroll)
        webView.setBounces(false);
    webView.setScalesPageToFit(options.enableviewportscale);
    webView.setMediaPlaybackRequiresUserAction(options.mediaplaybackrequiresuseraction);
    webView.setAllowsInlineMediaPlayback(options.allowinlinemediaplayback);
    // These two settings are applied only on system version 6.0 or later.
    if (systemVersionAtLeast("6.0")) {
        webView.setKeyboardDisplayRequiresUserAction(options.keyboarddisplayrequiresuseraction);
        webView.setSuppressesIncrementalRendering(options.suppressesincrementalrendering);
    }
}

void HXQInAppBrowser::show(const PluginCommand*)
{
    // The screen exists only between an `open` into the browser and its exit.
    if (!m_inAppBrowserViewController) {
        platform::Log::line("Tried to show IAB after it was closed.");
        return;
    }
    if (m_previousStatusBarStyle != -1) {
        platform::Log::line("Tried to show IAB while already shown");
        return;
    }
    // Stores the current status bar style, which also marks the screen as shown before the
    // deferred presentation has run.
    m_previousStatusBarStyle = static_cast<int64_t>(platform::Application::sharedApplication().statusBarStyle());

    auto screen = m_inAppBrowserViewController;
    // A new container is made on each show; it takes its rotation answers from the screen and its
    // presentation styles from what `applyOptions` set.
    auto container = HXQInAppBrowserNavigationController::create(screen);
    container->setOrientationDelegate(std::static_pointer_cast<kestrin::OrientationPolicy>(screen));
    container->setNavigationBarHidden(true);
    container->setModalPresentationStyle(screen->modalPresentationStyle());
    container->setModalTransitionStyle(screen->modalTransitionStyle());

    std::weak_ptr<HXQInAppBrowser> weakThis = std::static_pointer_cast<HXQInAppBrowser>(shared_from_this());
    // The presentation runs on a later turn of the main queue, and the weak capture keeps the
    // plug-in from being held alive until then.
    platform::MainQueue::defer([weakThis, container, screen] {
        // A screen closed meanwhile is not shown, nor is a new one opened since in its place.
        auto plugin = weakThis.lock();
        if (!plugin || plugin->m_inAppBrowserViewController != screen)
            return;
        auto controller = plugin->shellController();
        if (!controller)
            return;
        // Another screen is up or still leaving when the platform's turn comes: the browser stays off
        // screen, and the plug-in says so too, so that a later show brings it up.
        controller->presentViewController(container, true, {}, [weakThis, container] {
            auto plugin = weakThis.lock();
            auto screen = plugin ? plugin->m_inAppBrowserViewController : nullptr;
            // Only clears the flag while this screen is still the plug-in's and still sits in this
            // container.
            if (screen && screen->parentViewController() == container)
                plugin->m_previousStatusBarStyle = -1;
        });
    });
}

void HXQInAppBrowser::hide(const PluginCommand*)
{
    if (!m_inAppBrowserViewController) {
        platform::Log::line("Tried to hide IAB after it was closed.");
        return;
    }
    if (m_previousStatusBarStyle == -1) {
        platform::Log::line("Tried to hide IAB while already hidden");
        return;
    }
    // Records the style again, so the flag stays set until the deferred step runs.
    m_previousStatusBarStyle = static_cast<int64_t>(platform::Application::sharedApplication().statusBarStyle());
    // The plug-in is held strongly until the deferred step, while the screen is held weakly so a
    // closed one is not kept alive.
    auto self = std::static_pointer_cast<HXQInAppBrowser>(shared_from_this());
    std::weak_ptr<HXQInAppBrowserViewController> hidden = m_inAppBrowserViewController;
    platform::MainQueue::defer([self, hidden] {
        // The screen that was hidden, not one opened since in its place.
        auto screen = hidden.lock();
        if (!screen || self->m_inAppBrowserViewController != screen)
            return;
        self->m_previousStatusBarStyle = -1;
        // Only the browser's own container is taken down, also while its presentation still waits;
        // a screen of another plug-in is never dismissed in its place.
        auto controller = self->shellController();
        auto container = screen->parentViewController();
        // Skips a container that is already leaving, and one that was neither presented nor queued
        // for presentation by the shell controller.
        if (controller && container && !container->isBeingDismissed()
            && (container->presentingViewController() == controller || container->pendingPresentingViewController() == controller))
            controller->dismissPresentedViewController(container, true);
    });
}

void HXQInAppBrowser::close(const PluginCommand*)
{
    if (!m_inAppBrowserViewController) {
        platform::Log::line("IAB.close() called but it was already closed.");
        return;
    }
    // The screen outlives the exit step, which lets go of it.
    auto screen = m_inAppBrowserViewController;
    screen->close();
}

void HXQInAppBrowser::onPageReset()
{
    // A reset of the shell page closes the browser; this only logs if there is no screen.
    close(nullptr);
}

void HXQInAppBrowser::sendEvent(ResultStatus status, nlohmann::json event, bool keep)
{
    // Nothing is sent before an `open` or after the exit event has released the callback.
    if (!m_callbackId)
        return;
    auto result = CallResult::mapResult(status, std::move(event));
    // `keep` false lets the shell release the callback after this answer.
    result.setHoldCallback(keep);
    if (auto services = shellServices())
        services->sendResult(result, *m_callbackId);
}

bool HXQInAppBrowser::webViewShouldStartLoad(platform::WebView& webView, const platform::URLRequest& request, platform::NavigationType,
    bool isMainFrame)
{
    const auto& url = request.url();
    // An address that answers an injection is never loaded; a result-scheme address that answers
    // nothing goes on like any other.
    if (url.scheme() == resultScheme)
        return !answerInjection(url);
    // App Store links are stopped and handed to the system instead.
    if (url.scheme() == "itms-appss" || url.scheme() == "itms-apps") {
        webView.stopLoading();
        openInSystem(url);
        return false;
    }
    // Only main-frame loads are reported, as "loadstart".
    if (isMainFrame)
        sendEvent(ResultStatus::Ok, { { "type", "loadstart" }, { "url", url.absoluteString() } }, true);
    return true;
}

bool HXQInAppBrowser::answerInjection(const platform::Url& url)
{
    // Only a reference that an injection of ours is waiting on may be answered, once: a page could
    // otherwise answer any callback of the main page, the held one of `open` among them.
    const std::string& reference = url.host();
    // `erase` both checks and consumes the reference, so a second answer for it fails.
    if (!isValidCallbackId(reference) || !m_injectedCallbacks.erase(reference))
        return false;
    // A path of "/" or shorter answers with an empty list.
    CallResult result = CallResult::listResult(ResultStatus::Ok, nlohmann::json::array());
    std::string path = url.path();
    if (path.size() >= 2) {
        // The text comes from a page we do not control.
        auto parsed = platform::JsonText::parse(std::string_view(path).substr(1), "the injected script's result", maximumResultNesting);
        if (parsed.ok() && parsed.value().is_array())
            result = CallResult::listResult(ResultStatus::Ok, std::move(parsed.value()));
        else
            result = CallResult::statusResult(ResultStatus::JsonError);
    }
    if (auto services = shellServices())
        services->sendResult(result, reference);
    return true;
}

bool HXQInAppBrowser::isValidCallbackId(const std::optional<std::string>& callbackId)
{
    // The pattern is compiled on first use; if compiling fails nothing is stored, every reference
    // is refused, and the next call tries again.
    if (!m_callbackIdPattern) {
        try {
            // Matches "InAppBrowser" followed by 1 to 10 digits: "InAppBrowser12" passes, while
            // "InAppBrowser" and an 11-digit suffix fail.
            m_callbackIdPattern.emplace("^InAppBrowser[0-9]{1,10}$");
        } catch (const std::regex_error&) {
            return false;
        }
    }
    return callbackId && std::regex_match(*callbackId, *m_callbackIdPattern);
}

std::optional<std::string> HXQInAppBrowser::injectionCallback(const PluginCommand& command)
{
    // A reference of any other form would be pasted into script run in a page we do not control.
    if (command.callbackRef().empty() || command.callbackRef() == "INVALID" || !isValidCallbackId(command.callbackRef()))
        return std::nullopt;
    // The reference is returned only after it has passed the pattern, so it is safe to paste into
    // the script templates.
    return command.callbackRef();
}

void HXQInAppBrowser::inject(const PluginCommand& command, const char* withCallback, const char* withoutCallback)
{
    // With no callback and no plain template (script code), the wrapper stays empty and a string
    // source runs as it is.
    std::optional<std::string> wrapper;
    auto callback = injectionCallback(command);
    if (callback)
        wrapper = fillTemplate(withCallback, *callback, "%%@");
    else if (withoutCallback)
        wrapper = fillTemplate(withoutCallback, "%%@", "%%@");
    // The wrapper is built before this check, but with no screen nothing is recorded or run.
    if (!m_inAppBrowserViewController)
        return;
    // The frame that brings the answer back is expected from now on.
    if (callback && !command.argumentAt(0).is_null() && !holdsBytes(command.argumentAt(0)))
        m_injectedCallbacks.insert(*callback);
    injectDeferredObject(command.argumentAt(0), wrapper);
}

void HXQInAppBrowser::injectScriptCode(const PluginCommand& command)
{
    inject(command, scriptCodeWithCallback, nullptr);
}

void HXQInAppBrowser::injectScriptFile(const PluginCommand& command)
{
    inject(command, scriptFileWithCallback, scriptFileWithoutCallback);
}

void HXQInAppBrowser::injectStyleCode(const PluginCommand& command)
{
    inject(command, styleCodeWithCallback, styleCodeWithoutCallback);
}

void HXQInAppBrowser::injectStyleFile(const PluginCommand& command)
{
    inject(command, styleFileWithCallback, styleFileWithoutCallback);
}

void HXQInAppBrowser::injectDeferredObject(const nlohmann::json& source, const std::optional<std::string>& wrapper)
{
    if (!m_inAppBrowserViewController)
        return;
    auto& webView = *m_inAppBrowserViewController->webView();
    // The bridge frame is set up on every injection, even when the source is null.
    webView.evaluateJavaScript(bridgeScript);
    if (source.is_null())
        return;
    if (wrapper) {
        // Bytes have no JSON text: a source that holds any makes none, and nothing more runs.
        if (holdsBytes(source))
            return;
        std::string literal;
        try {
            // Dumping a one-element array and stripping the brackets gives the source's JSON text,
            // so the string alert(1) becomes the quoted literal "alert(1)". `dump` throws on text
            // that is not valid UTF-8, and then nothing runs.
            literal = nlohmann::json::array({ source }).dump();
        } catch (const nlohmann::json::exception&) {
            return;
        }
        // The empty callback fills any "%@" left in the wrapper; in practice none remain after
        // `inject`.
        webView.evaluateJavaScript(fillTemplate(*wrapper, {}, literal.substr(1, literal.size() - 2)));
    } else if (source.is_string()) {
        // Without a wrapper, only string sources are evaluated, as they stand.
        webView.evaluateJavaScript(source.get<std::string>());
    }
}

void HXQInAppBrowser::webViewDidStartLoad(platform::WebView&)
{
}

namespace {
std::string currentAddress(const std::shared_ptr<HXQInAppBrowserViewController>& screen)
{
    // Gives an empty text when there is no screen or the screen has no current URL.
    return screen && screen->currentURL() ? screen->currentURL()->absoluteString() : std::string();
}
}

void HXQInAppBrowser::webViewDidFinishLoad(platform::WebView&)
{
    // The callback is kept so that later events can still arrive.
    sendEvent(ResultStatus::Ok, { { "type", "loadstop" }, { "url", currentAddress(m_inAppBrowserViewController) } }, true);
}

void HXQInAppBrowser::webViewDidFailLoad(platform::WebView&, const platform::WebError& error)
{
    sendEvent(ResultStatus::Error,
        { { "type", "loaderror" }, { "url", currentAddress(m_inAppBrowserViewController) }, { "code", error.code },
            { "message", error.localizedDescription } },
        true);
}

void HXQInAppBrowser::browserExit()
{
    if (m_callbackId) {
        // The exit event is the last one: sending it with `keep` false releases the `open`
        // callback.
        sendEvent(ResultStatus::Ok, { { "type", "exit" } }, false);
        m_callbackId.reset();
    }
    // Answers that arrive late for injections into the closed screen are refused from now on.
    m_injectedCallbacks.clear();
    if (m_inAppBrowserViewController)
        m_inAppBrowserViewController->setNavigationDelegate({});
    m_inAppBrowserViewController.reset();
    // Restores the recorded status bar style only on 7.0 or later, and only if the screen was
    // marked shown.
    if (systemVersionAtLeast("7.0") && m_previousStatusBarStyle != -1)
        platform::Application::sharedApplication().setStatusBarStyle(static_cast<platform::StatusBarStyle>(m_previousStatusBarStyle));
    m_previousStatusBarStyle = -1;
}
