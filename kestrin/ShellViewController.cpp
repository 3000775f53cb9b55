/*
 * Runs the app's main screen. It reads the configuration, builds the main web view with the bridge
 * script and a random token, and passes a page message to the call queue only when it carries that
 * token and comes from the app's own content. Plug-ins are made per class, on first use or at
 * start-up, and are told of page starts, termination and opened URLs; the application's state
 * changes and opened URLs also reach the page. Without `setUp` first, `viewDidLoad` finds no
 * services or call queue, and every page message is refused. Load callbacks fail pending control
 * evaluations, release the user-agent lock and may load the configured error page.
 */
#include "kestrin/ShellViewController.h"

#include "kestrin/BridgeScript.h"
#include "kestrin/CallQueue.h"
#include "kestrin/PluginRegistry.h"
#include "kestrin/ShellOpenUrlNotification.h"
#include "kestrin/ShellPlugin.h"
#include "kestrin/ShellServices.h"
#include "kestrin/ShellWebEngine.h"
#include "kestrin/UserAgentLock.h"
#include "platform/device/ControlCommands.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ApplicationMain.h"
#include "platform/webkit/WebView.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <cstdio>
#include <random>

namespace kestrin {

namespace {

// Caps how many error-page loads may follow one another. A load that finishes resets the count, so
// three failures in a row without a finished page stop further attempts.
constexpr int maxErrorPageLoads = 3;
constexpr const char* versionBanner = "Kestrin shell 1.0.0 on WebKitGTK";

// One slot for the whole process: the last controller whose view loaded is the one the eval
// command reaches, and the slot empties by itself when that controller is destroyed.
std::weak_ptr<ShellViewController>& activeControllerSlot()
{
    static std::weak_ptr<ShellViewController> controller;
    return controller;
}

// Names other than these four give 0 and add nothing to the mask.
uint32_t orientationMask(const std::string& name)
{
    if (name == "UIInterfaceOrientationPortrait")
        return platform::InterfaceOrientationMaskPortrait;
    if (name == "UIInterfaceOrientationPortraitUpsideDown")
        return platform::InterfaceOrientationMaskPortraitUpsideDown;
    if (name == "UIInterfaceOrientationLandscapeLeft")
        return platform::InterfaceOrientationMaskLandscapeLeft;
    if (name == "UIInterfaceOrientationLandscapeRight")
        return platform::InterfaceOrientationMaskLandscapeRight;
    return 0;
}

void registerEvalCommand()
{
    // Registered once per process however many web views are made; the command looks up its
    // controller through the active slot at each call, not at registration.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    platform::ControlCommands::registerCommand("eval", [](const std::vector<std::string>& args, platform::ControlResponder respond) {
        if (args.empty()) {
            respond.fail("eval needs a script");
            return;
        }
        std::string script = args[0];
        // Arguments are joined with single spaces, so ["1", "+", "2"] becomes "1 + 2".
        for (size_t i = 1; i < args.size(); ++i)
            script += " " + args[i];
        auto controller = ShellViewController::activeController();
        if (!controller || !controller->webView()) {
            respond.fail("no page is loaded yet");
            return;
        }
        controller->evaluateForControl(script, [respond](bool ok, nlohmann::json result, std::string error) {
            if (ok)
                respond.ok(std::move(result));
            else
                respond.fail(error);
        });
    });
}

}

// Receives the main web view's load callbacks for the view controller, which it does not own.
class ShellViewController::LoadObserver : public platform::WebViewDelegate {
public:
    explicit LoadObserver(std::weak_ptr<ShellViewController> controller)
        : m_controller(std::move(controller))
    {
    }

    bool shouldStartLoad(platform::WebView&, const platform::URLRequest& request, platform::NavigationType type, bool isMainFrame) override
    {
        const auto& scheme = request.url().scheme();
        // These are schemes the web view is known to handle, plus any custom scheme registered
        // with it.
        bool webScheme = scheme == "http" || scheme == "https" || scheme == "file" || scheme == "about" || scheme == "data"
            || scheme == "blob" || platform::WebView::isRegisteredURLScheme(scheme);
        // Only a main-frame link click is handed to the system. Other navigations to such schemes,
        // and any in subframes, are left to the web view.
        if (!webScheme && isMainFrame && type == platform::NavigationType::LinkClicked) {
            // Links the web view cannot show (tel:, mailto:, other apps) go to the system.
            platform::Application::sharedApplication().openURL(request.url());
            return false;
        }
        return true;
    }
    void didStartLoad(platform::WebView&) override
    {
        if (auto controller = m_controller.lock())
            controller->pageDidStart();
    }
    void didCommitLoad(platform::WebView&) override
    {
        if (auto controller = m_controller.lock())
            controller->pageDidCommit();
    }
    void didFinishLoad(platform::WebView&) override
    {
        if (auto controller = m_controller.lock())
            controller->pageDidFinish();
    }
    void didFailLoad(platform::WebView&, const platform::WebError& error) override
    {
        if (auto controller = m_controller.lock())
            controller->pageDidFail(error);
    }

private:
    std::weak_ptr<ShellViewController> m_controller;
};

ShellViewController::ShellViewController() = default;

// The observers hold only weak pointers, but their tokens are removed here so the center stops
// calling closures for a destroyed controller.
ShellViewController::~ShellViewController()
{
    for (auto token : m_observers)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    releaseUserAgentLock();
}

// Uses the same guard as setUp, so a second call of either does nothing.
void ShellViewController::runSetUp()
{
    if (m_setUp)
        return;
    setUp();
}

void ShellViewController::setUp()
{
    if (m_setUp)
        return;
    m_setUp = true;
    // shared_from_this needs the controller to be owned by a shared_ptr already; the cast recovers
    // the derived type from the base's pointer.
    auto self = std::static_pointer_cast<ShellViewController>(shared_from_this());
    std::weak_ptr<ShellViewController> weakThis = self;

    // The queue looks up the services through the controller at each use, so it talks to whatever
    // a later setShellServices put in place.
    m_callQueue = CallQueue::create([weakThis]() -> std::shared_ptr<ShellServices> {
        auto controller = weakThis.lock();
        return controller ? controller->shellServices() : nullptr;
    });
    m_services = ShellServices::create(weakThis);

    auto& center = platform::NotificationCenter::defaultCenter();
    // Each observer's token is kept for the destructor, and the closure holds only a weak pointer
    // to the controller.
    auto observe = [&](const char* name, std::function<void(ShellViewController&)> action) {
        m_observers.push_back(center.addObserver(name, nullptr, [weakThis, action](const platform::Notification&) {
            if (auto controller = weakThis.lock())
                action(*controller);
        }));
    };
    observe(platform::ApplicationWillTerminateNotification, [](ShellViewController& controller) {
        for (const auto& [name, plugin] : controller.m_pluginsByClass)
            plugin->onAppTerminate();
    });
    // The application's state changes reach the page as document events.
    const std::pair<const char*, const char*> pageEvents[] = {
        { platform::ApplicationWillResignActiveNotification, "resign" },
        { platform::ApplicationDidBecomeActiveNotification, "active" },
        { platform::ApplicationWillEnterForegroundNotification, "resume" },
        { platform::ApplicationDidEnterBackgroundNotification, "pause" },
    };
    for (const auto& entry : pageEvents) {
        const char* event = entry.second; // named here: clang before 16 cannot capture a structured binding
        observe(entry.first, [event](ShellViewController& controller) {
            // The event is fired with a JSON null detail, and nothing is fired while there are no
            // services.
            if (controller.m_services)
                controller.m_services->fireDocumentEvent(event, nullptr);
        });
    }
    // The shell's own open-URL handler hands the address on to the main page.
    m_observers.push_back(center.addObserver(ShellOpenUrlNotification, nullptr, [weakThis](const platform::Notification& notification) {
        auto controller = weakThis.lock();
        const auto* url = std::any_cast<platform::Url>(&notification.object);
        if (!controller || !url || !controller->m_services)
            return;
        // Held as a JSON string so that dump() below yields a quoted, escaped JavaScript string
        // literal.
        nlohmann::json text = url->absoluteString();
        // A handleOpenURL defined by the page is called if present and its errors are swallowed;
        // the openurl event fires either way.
        controller->m_services->evaluateScript("if(typeof handleOpenURL==='function'){try{handleOpenURL(" + text.dump() + ")}catch(e){}}");
        controller->m_services->fireDocumentEvent("openurl", { { "url", text } });
    }));

    auto bundle = platform::Bundle::mainBundle();
    auto orientations = bundle ? bundle->objectForInfoDictionaryKey("UISupportedInterfaceOrientations") : nlohmann::json();
    // Each recognised name sets its bit. A missing key, a non-list or only unrecognised names
    // leave the mask at zero, which then means every orientation.
    if (orientations.is_array())
        for (const auto& entry : orientations)
            if (entry.is_string())
                m_supportedOrientations |= orientationMask(entry.get<std::string>());
    if (!m_supportedOrientations)
        m_supportedOrientations = platform::InterfaceOrientationMaskAll;

    platform::Log::line(versionBanner);
}

void ShellViewController::setShellServices(std::shared_ptr<ShellServices> services)
{
    // Plug-ins already attached keep the services they were given; only later plug-ins and callers
    // that go through the controller see the new ones.
    m_services = std::move(services);
}

std::shared_ptr<platform::WebView> ShellViewController::webView() const
{
    return m_webEngine ? m_webEngine->webView() : nullptr;
}

std::shared_ptr<ShellViewController> ShellViewController::activeController()
{
    return activeControllerSlot().lock();
}

void ShellViewController::viewDidLoad()
{
    platform::ViewController::viewDidLoad();
    // Becomes the active controller as soon as its view loads, replacing any earlier one.
    activeControllerSlot() = std::static_pointer_cast<ShellViewController>(shared_from_this());
    // A broken configuration stops here, with the application ending, and no web view is made.
    if (!readConfiguration())
        return;
    createWebView();
    attachStartupPlugins();
    loadStartPage();
}

bool ShellViewController::readConfiguration()
{
    std::optional<std::filesystem::path> path = m_configurationPath;
    // A path set on the controller takes precedence over the bundle's file.
    if (!path) {
        if (auto bundle = platform::Bundle::mainBundle())
            path = bundle->pathForResource("shell", "json");
    }
    // A missing file is not an error: the default configuration stays, with start page index.html,
    // no services and no allowed origins.
    if (!path) {
        platform::Log::line("kestrin: the bundle has no shell.json; no services are configured");
        return true;
    }
    auto config = ShellConfig::load(*path);
    if (!config) {
        // Running on without the configuration would leave a page whose every call fails; a broken
        // package ends the application with the reason instead.
        platform::Log::line("kestrin: " + config.error());
        platform::Application::sharedApplication().terminate(1);
        return false;
    }
    m_config = std::move(config.value());
    return true;
}

void ShellViewController::createWebView()
{
    // The inspector is enabled according to the command-line arguments.
    platform::WebView::setInspectorEnabled(platform::ApplicationMain::arguments().inspect);
    auto root = view();
    auto webView = platform::WebView::create(root->bounds());
    webView->setAutoresizingMask(platform::AutoresizingFlexibleWidth | platform::AutoresizingFlexibleHeight);
    root->addSubview(webView);

    std::weak_ptr<ShellViewController> weakThis = std::static_pointer_cast<ShellViewController>(shared_from_this());
    m_loadObserver = std::make_shared<LoadObserver>(weakThis);
    webView->setDelegate(m_loadObserver);
    // One token is made per web view creation and kept for the controller's life. The bridge
    // script receives it, and the handler below strips that many leading characters once
    // acceptsPageMessage has checked for the token.
    m_pageToken = newPageToken();
    webView->addUserScript(BridgeScript::source({ m_pageToken, contentFolder(), m_config.allowedOrigins() }), true, true);
    webView->addScriptMessageHandlerWithReply(BridgeScript::messageHandlerName, [weakThis](const std::string& body) -> std::string {
        auto controller = weakThis.lock();
        // A refused or unroutable message gets an empty reply.
        if (!controller || !controller->m_callQueue || !controller->acceptsPageMessage(body))
            return std::string();
        // The first token-length characters are cut off before the message is queued.
        return controller->m_callQueue->enqueueMessageWithReply(std::string_view(body).substr(controller->m_pageToken.size()));
    });
    m_webEngine = ShellWebEngine::create(webView);
    registerEvalCommand();
}

std::string ShellViewController::newPageToken()
{
    // Four draws from std::random_device are each printed as at least 8 hex digits (exactly 8
    // where unsigned is 32 bits), giving a 32-character token. Each part has room for 8 digits and
    // the terminating NUL.
    std::random_device random;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        token += part;
    }
    return token;
}

std::string ShellViewController::contentFolder() const
{
    // The services' own answer for the folder itself: the installed copy for the application.
    auto folder = m_services ? m_services->resolveResource("") : std::nullopt;
    // When there are no services or the answer is empty, there is no folder, and showsAppContent
    // then refuses every file URL.
    if (!folder || folder->empty())
        return {};
    // The folder is normalized and ended with "/" so the prefix test in showsAppContent cannot
    // match a sibling: "/app/www/" is not a prefix of "/app/www-old/a.html".
    std::string text = std::filesystem::path(*folder).lexically_normal().string();
    if (text.back() != '/')
        text += '/';
    return text;
}

bool ShellViewController::showsAppContent() const
{
    auto webView = this->webView();
    auto url = webView ? webView->url() : std::nullopt;
    if (!url)
        return false;
    if (url->isFileUrl()) {
        std::string folder = contentFolder();
        // The page path is normalized first so dot segments cannot climb out:
        // "/app/www/../secret.html" becomes "/app/secret.html" and fails the prefix test.
        return !folder.empty() && std::filesystem::path(url->path()).lexically_normal().string().starts_with(folder);
    }
    // Other pages count only when their origin, built the same way as the stored ones, matches an
    // allowed origin exactly.
    auto origin = ShellConfig::originOf(*url);
    const auto& allowed = m_config.allowedOrigins();
    return !origin.empty() && std::find(allowed.begin(), allowed.end(), origin) != allowed.end();
}

bool ShellViewController::acceptsPageMessage(const std::string& body) const
{
    bool appContent = showsAppContent();
    // A message is accepted only when both hold: the page is app content and the body has the
    // token. App content without the token is logged below as another frame.
    if (appContent && BridgeScript::hasToken(body, m_pageToken))
        return true;
    // Named by where it came from only, never by what it sent.
    std::string from;
    if (appContent) {
        from = "a frame other than the app's main frame";
    } else {
        auto webView = this->webView();
        auto url = webView ? webView->url() : std::nullopt;
        from = !url ? std::string("a page that is not loaded")
                    : (url->isFileUrl() ? std::string("a local file outside the web folder") : platform::Log::printable(ShellConfig::originOf(*url)));
    }
    platform::Log::line("kestrin: refused a page message from " + from + ": only the main frame of the app's own content may call plug-ins");
    return false;
}

void ShellViewController::attachStartupPlugins()
{
    // Plug-ins are made in name order, since startupServices walks the name-sorted map.
    for (const auto& service : m_config.startupServices())
        pluginForService(service.name);
}

std::shared_ptr<ShellPlugin> ShellViewController::pluginForService(const std::string& serviceName)
{
    const auto* service = m_config.service(serviceName);
    if (!service)
        return nullptr;
    // Plug-ins are cached by class, not by service: two services naming one class share one
    // instance, attached with the first service name requested.
    if (auto it = m_pluginsByClass.find(service->className); it != m_pluginsByClass.end())
        return it->second;
    auto plugin = PluginRegistry::make(service->className);
    // A failure is not cached, so each later request for the service tries the registry again and
    // logs again.
    if (!plugin) {
        platform::Log::line("kestrin: plug-in class " + service->className + " of service \"" + serviceName + "\" is not available");
        return nullptr;
    }
    // The plug-in is stored before attach, so an onAttach that asks for its own service gets this
    // instance instead of making another.
    m_pluginsByClass[service->className] = plugin;
    plugin->attach(shellServices(), std::static_pointer_cast<ShellViewController>(shared_from_this()), m_webEngine, serviceName,
        service->className);
    return plugin;
}

std::optional<platform::Url> ShellViewController::resolvePageAddress(const std::string& address) const
{
    // A text with a scheme is taken as a full address and used unchanged.
    if (auto url = platform::Url::parse(address); url && !url->scheme().empty())
        return url;
    // Only the part before the first ? or # names a file. That part is percent-decoded, falling
    // back to the raw text if decoding fails, and the rest is resolved against the file URL
    // afterwards: "help%20me.html?x=1#top" looks up "help me.html" and then adds "?x=1#top".
    auto split = address.find_first_of("?#");
    std::string rawPath = address.substr(0, split);
    std::string path = platform::Url::percentDecode(rawPath).value_or(rawPath);
    if (!m_services)
        return std::nullopt;
    auto file = m_services->resolveResource(path);
    if (!file)
        return std::nullopt;
    auto url = platform::Url::fileUrl(*file);
    if (split == std::string::npos)
        return url;
    return url.resolve(address.substr(split));
}

std::optional<platform::Url> ShellViewController::startPageUrl() const
{
    return resolvePageAddress(m_config.startPage());
}

void ShellViewController::loadStartPage()
{
    std::weak_ptr<ShellViewController> weakThis = std::static_pointer_cast<ShellViewController>(shared_from_this());
    auto url = startPageUrl();
    // The load waits for the user-agent lock. The token is kept until the page finishes or fails,
    // or the controller is destroyed.
    UserAgentLock::shared().acquireAgentLock([weakThis, url](UserAgentLock::Token token) {
        auto controller = weakThis.lock();
        if (!controller) {
            // The controller went away while waiting, so the lock is handed back at once.
            UserAgentLock::shared().releaseAgentLock(token);
            return;
        }
        controller->m_userAgentToken = token;
        UserAgentLock::shared().applyAgent(UserAgentLock::defaultAgent(), token);
        auto webView = controller->webView();
        // A replacement HTML text takes precedence over the configured start page.
        if (controller->m_startPageReplacement) {
            webView->loadHTMLString(*controller->m_startPageReplacement);
            return;
        }
        if (url) {
            // The timeout is passed as seconds in a double.
            webView->loadRequest(platform::URLRequest(*url, platform::URLRequestCachePolicy::UseProtocolCachePolicy,
                std::chrono::duration<double>(controller->m_loadTimeout).count()));
            return;
        }
        platform::Log::line("kestrin: the start page " + controller->m_config.startPage() + " was not found");
        // A start page that could not be resolved shows a message page naming it, instead of a
        // blank view.
        webView->loadHTMLString(messagePage("Start page not found", controller->m_config.startPage()));
    });
}

std::string ShellViewController::messagePage(const std::string& title, const std::string& detail)
{
    // The texts go in as JSON through textContent: a reason or a file name never becomes markup.
    auto literal = [](const std::string& text) { return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace); };
    return "<html><head><meta name=\"viewport\" content=\"width=device-width\"><style>body{margin:28px 12px;font-family:sans-serif;"
           "overflow-wrap:anywhere}</style></head><body><h1 id=\"title\"></h1><p id=\"page\"></p>"
           "<script>document.getElementById('title').textContent="
        + literal(title) + ";document.getElementById('page').textContent=" + literal(detail) + "</script></body></html>";
}

void ShellViewController::failControlEvaluations(uint64_t sentBeforeCommit)
{
    // Callbacks are gathered first and run after the map is updated, so a callback that starts a
    // new evaluation does not disturb the loop.
    std::vector<std::function<void(bool, nlohmann::json, std::string)>> left;
    for (auto it = m_controlEvaluations.begin(); it != m_controlEvaluations.end();) {
        // The comparison is strictly less, so an evaluation sent at the threshold count survives.
        if (it->second.commitsAtSend < sentBeforeCommit) {
            left.push_back(std::move(it->second.done));
            it = m_controlEvaluations.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& done : left)
        done(false, nullptr, "the page was left before the script's result came back");
}

void ShellViewController::pageDidStart()
{
    // The largest threshold fails every pending evaluation, because the page they ran in is being
    // left.
    failControlEvaluations(std::numeric_limits<uint64_t>::max());

    // Copy first: a plug-in's reset may make other plug-ins.
    auto plugins = m_pluginsByClass;
    for (const auto& [name, plugin] : plugins)
        plugin->onPageReset();
}

void ShellViewController::releaseUserAgentLock()
{
    // Called after a finish, a failure and destruction; an empty token means there is nothing to
    // release.
    if (m_userAgentToken)
        UserAgentLock::shared().releaseAgentLock(m_userAgentToken);
}

void ShellViewController::pageDidCommit()
{
    // Evaluations record this count when sent. If one is sent at count 5 and the new document then
    // commits (6), the finish fails it because 5 < 6, while one sent after the commit (6) is kept.
    ++m_pageCommits;
}

void ShellViewController::pageDidFinish()
{
    // A script sent after the load started but before the new document came may have run in the page
    // being left, at the moment it was put away, and then never answers. One that ran in the new
    // document has answered by now, unless it still awaits something of its own.
    failControlEvaluations(m_pageCommits);
    releaseUserAgentLock();
    // A finished load ends a run of error-page attempts.
    m_errorPageLoads = 0;
}

void ShellViewController::pageDidFail(const platform::WebError& error)
{
    failControlEvaluations(m_pageCommits);
    releaseUserAgentLock();
    platform::Log::line("kestrin: failed to load the page: " + error.localizedDescription + " (" + std::to_string(error.code) + ")");
    // A cancelled load is logged but loads no error page.
    if (error.code == platform::WebError::Cancelled)
        return;
    auto errorUrl = m_services ? m_services->settingForKey("ErrorUrl") : std::nullopt;
    // The ErrorUrl preference must be a non-empty text; otherwise the failed page is left as it
    // is.
    if (!errorUrl || !errorUrl->is_string() || errorUrl->get<std::string>().empty())
        return;
    // Each failure that loads the error page adds one, including failures of the error page
    // itself, so a broken error page is tried at most three times before the next finished load.
    if (m_errorPageLoads >= maxErrorPageLoads) {
        platform::Log::line("kestrin: the error page failed to load " + std::to_string(m_errorPageLoads) + " times; not loading it again");
        return;
    }
    auto page = resolvePageAddress(errorUrl->get<std::string>());
    if (!page) {
        platform::Log::line("kestrin: the error page " + errorUrl->get<std::string>() + " was not found");
        return;
    }
    // The error description goes in percent-escaped as the "error" query item of the error page's
    // address.
    auto withError = platform::Url::parse(page->absoluteString() + "?error=" + platform::Url::percentEscape(error.localizedDescription));
    if (!withError)
        return;
    // The count goes up before the deferred load, so a failure of that load already sees it.
    ++m_errorPageLoads;
    // WebKit is still inside the failed load's callbacks; the error page starts on the next turn.
    std::weak_ptr<ShellViewController> weakThis = std::static_pointer_cast<ShellViewController>(shared_from_this());
    platform::MainQueue::defer([weakThis, request = platform::URLRequest(*withError, platform::URLRequestCachePolicy::UseProtocolCachePolicy,
                                             std::chrono::duration<double>(m_loadTimeout).count())] {
        if (auto controller = weakThis.lock())
            controller->webView()->loadRequest(request);
    });
}

void ShellViewController::evaluateForControl(const std::string& script, std::function<void(bool, nlohmann::json, std::string)> done)
{
    auto webView = this->webView();
    if (!webView) {
        done(false, nullptr, "no page is loaded yet");
        return;
    }
    // Indirect eval runs the text in the page's global scope; a promise result is awaited. The value
    // goes through JSON in the page, so functions, nodes and cycles answer null or their text
    // instead of failing the command.
    // The page the script runs in may be left before its result comes back, and a page kept for the
    // back-forward cache never answers: each evaluation is failed when the main view starts a page,
    // and one sent while a load was starting when that load has ended in a new document.
    const uint64_t id = ++m_nextControlEvaluation;
    // The entry records the commit count at send time, which failControlEvaluations compares
    // against.
    m_controlEvaluations.emplace(id, ControlEvaluation { std::move(done), m_pageCommits });
    std::weak_ptr<ShellViewController> weakThis = std::static_pointer_cast<ShellViewController>(shared_from_this());
    // The text is an async function body, and the script is passed in as its argument source, so
    // the script is never pasted into JavaScript text.
    webView->callAsyncJavaScript("const v = await (0, eval)(source);"
                                 "if (v === undefined || typeof v === 'function' || typeof v === 'symbol') return null;"
                                 "try { const t = JSON.stringify(v); return t === undefined ? null : JSON.parse(t); }"
                                 "catch (e) { return String(v); }",
        { { "source", script } },
        [weakThis, id](platform::Result<nlohmann::json> result) {
            auto self = weakThis.lock();
            if (!self)
                return;
            auto waiting = self->m_controlEvaluations.find(id);
            // The evaluation was already failed by a page change, so the late result is ignored
            // and done runs only once.
            if (waiting == self->m_controlEvaluations.end())
                return;
            // Removed before done runs, so a done that starts another evaluation sees the map
            // without this entry.
            auto done = std::move(waiting->second.done);
            self->m_controlEvaluations.erase(waiting);
            if (result.ok())
                done(true, std::move(result.value()), {});
            else
                done(false, nullptr, result.error());
        });
}

bool ShellViewController::shouldAutorotateToInterfaceOrientation(platform::InterfaceOrientation orientation) const
{
    // Tests the bit at the orientation's numeric value: value 1 tests bit 1, which is mask 2.
    return (m_supportedOrientations & (1u << static_cast<unsigned>(orientation))) != 0;
}

bool ShellViewController::shouldAutorotate() const
{
    // Always allowed; the supported mask decides which orientations are accepted.
    return true;
}

uint32_t ShellViewController::supportedInterfaceOrientations() const
{
    return m_supportedOrientations;
}

}
