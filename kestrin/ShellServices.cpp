/*
 * Implements what the shell offers plug-ins, mostly by reaching the view controller through a weak
 * pointer and doing nothing once it is gone. Whatever talks to the page (answers, scripts, events)
 * first moves to the main thread by deferring a call to itself. It then checks that the main view
 * shows the app's own content, and stamps its script from the controller's call queue so the page
 * can order it against batch replies. Answers that arrive while the call queue collects a batch go
 * into that batch instead of a separate script.
 */
#include "kestrin/ShellServices.h"

#include "kestrin/BridgeScript.h"
#include "kestrin/CallQueue.h"
#include "kestrin/ShellPlugin.h"
#include "kestrin/ShellViewController.h"
#include "kestrin/ShellWebEngine.h"
#include "kestrin/UserAgentLock.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/BackgroundQueue.h"
#include "platform/runloop/MainQueue.h"
#include "platform/webkit/WebView.h"

#include <algorithm>
#include <cctype>

namespace kestrin {

namespace {

std::optional<uint64_t> nextStamp(const std::shared_ptr<CallQueue>& queue)
{
    // Without a call queue there is no batch reply to keep in order with.
    return queue ? std::optional<uint64_t>(queue->nextStamp()) : std::nullopt;
}

}

std::shared_ptr<ShellServices> ShellServices::create(std::weak_ptr<ShellViewController> controller)
{
    return std::make_shared<ShellServices>(std::move(controller));
}

ShellServices::ShellServices(std::weak_ptr<ShellViewController> controller)
    : m_controller(std::move(controller))
{
}

ShellServices::~ShellServices() = default;

void ShellServices::sendResult(const CallResult& result, const std::string& callbackRef)
{
    // The check runs before the thread hop, so a bad identifier is refused on the calling thread
    // and never queued; only its length is logged, not its text.
    if (!BridgeScript::isValidCallbackId(callbackRef)) {
        platform::Log::line("kestrin: refused to answer a callback identifier of " + std::to_string(callbackRef.size())
            + " characters that is not letters, digits, \".\", \"_\" or \"-\"");
        return;
    }
    if (!platform::MainQueue::isMainThread()) {
        // The deferred call holds only a weak pointer, so the answer is dropped if these services
        // are gone by the main-thread turn.
        std::weak_ptr<ShellServices> weakThis = weak_from_this();
        platform::MainQueue::defer([weakThis, result, callbackRef] {
            if (auto self = weakThis.lock())
                self->sendResult(result, callbackRef);
        });
        return;
    }
    // Answers given while the call queue runs a batch travel back in the batch's reply.
    auto queue = callQueue();
    if (queue && queue->isCollecting()) {
        // The entry draws its stamp from the same counter as the script path below, so both kinds
        // of answer share one order.
        queue->collect(*BridgeScript::resultEntry(result, callbackRef, queue->nextStamp()));
        return;
    }
    // This check applies only to answers sent as scripts; collected answers leave through the
    // batch reply.
    if (!mainPageMayReceive())
        return;
    evaluateScript(*BridgeScript::resultScript(result, callbackRef, nextStamp(queue)));
}

void ShellServices::runOffMain(std::function<void()> work)
{
    platform::BackgroundQueue::runOffMain(std::move(work));
}

void ShellServices::evaluateScript(const std::string& js)
{
    if (!platform::MainQueue::isMainThread()) {
        std::weak_ptr<ShellServices> weakThis = weak_from_this();
        platform::MainQueue::defer([weakThis, js] {
            if (auto self = weakThis.lock())
                self->evaluateScript(js);
        });
        return;
    }
    auto controller = viewController();
    // Without a controller or web engine the script is dropped without a log line.
    if (!controller || !controller->webEngine())
        return;
    controller->webEngine()->evaluateScript(js);
}

std::shared_ptr<ShellPlugin> ShellServices::findPlugin(const std::string& serviceName)
{
    auto controller = viewController();
    if (!controller)
        return nullptr;
    return controller->pluginForService(serviceName);
}

std::optional<std::string> ShellServices::resolveResource(const std::string& path)
{
    auto bundle = platform::Bundle::mainBundle();
    if (!bundle)
        return std::nullopt;
    auto controller = viewController();
    // The controller's folder name is used when there is one, otherwise "www". An empty path
    // resolves to the folder itself, which is how the controller learns its content folder.
    auto www = bundle->pathForResource(controller ? controller->wwwFolderName() : std::string("www"), "");
    if (!www)
        return std::nullopt;
    std::filesystem::path file = *www / path;
    if (!platform::FileManager::fileExists(file))
        return std::nullopt;
    return file.string();
}

const nlohmann::json& ShellServices::preferences() const
{
    // A static empty object keeps the returned reference valid when there is no controller.
    static const nlohmann::json empty = nlohmann::json::object();
    auto controller = viewController();
    return controller ? controller->config().preferences() : empty;
}

std::string ShellServices::shellUserAgent() const
{
    auto controller = viewController();
    if (controller && controller->webView())
        return controller->webView()->userAgent();
    // Without a web view, the lock's default agent is returned instead.
    return UserAgentLock::defaultAgent();
}

std::optional<nlohmann::json> ShellServices::settingForKey(const std::string& key) const
{
    std::string lower = key;
    // Keys are stored lower-cased, so "ErrorUrl" and "errorUrl" both look up "errorurl".
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto& prefs = preferences();
    auto it = prefs.find(lower);
    // A JSON null counts as not set, the same as a missing key.
    if (it == prefs.end() || it->is_null())
        return std::nullopt;
    return *it;
}

void ShellServices::fireDocumentEvent(const std::string& name, const nlohmann::json& detail)
{
    if (!platform::MainQueue::isMainThread()) {
        std::weak_ptr<ShellServices> weakThis = weak_from_this();
        platform::MainQueue::defer([weakThis, name, detail] {
            if (auto self = weakThis.lock())
                self->fireDocumentEvent(name, detail);
        });
        return;
    }
    // The same filter applies as for answers: events are dropped while the main view shows a page
    // that is not the app's own content.
    if (!mainPageMayReceive())
        return;
    evaluateScript(BridgeScript::eventScript(name, detail, nextStamp(callQueue())));
}

bool ShellServices::mainPageMayReceive() const
{
    // A page from elsewhere that the main view moved to could define the bridge's functions itself
    // and read what plug-ins send; answers and events for the app's content are dropped instead.
    auto controller = viewController();
    // With no controller or no web view there is no foreign page to keep out, so delivery goes
    // ahead.
    return !controller || !controller->webView() || controller->showsAppContent();
}

std::shared_ptr<CallQueue> ShellServices::callQueue() const
{
    auto controller = viewController();
    // Null without a controller; nextStamp then sends scripts unstamped.
    return controller ? controller->callQueue() : nullptr;
}

}
