/*
 * Links the push client with the page: the first attached plug-in sits in a weak static slot and
 * carries the events that native code fires. The page's two actions go to the application delegate
 * when it implements PushBridgeHost, and answer whether it does. startClient reads the bundle's
 * property list into a PushConfig and starts the client.
 */
#include "norvik/PushBridgePlugin.h"

#include "kestrin/ShellServices.h"
#include "norvik/PushBridgeHost.h"
#include "norvik/PushClient.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Application.h"

namespace norvik {

namespace {

std::weak_ptr<PushBridgePlugin>& sharedSlot()
{
    // Weak, so the slot does not keep the plug-in alive; once the shell drops it, lock() gives
    // null and the next instance to attach takes the slot.
    static std::weak_ptr<PushBridgePlugin> bridge;
    return bridge;
}

std::shared_ptr<PushBridgeHost> host()
{
    return std::dynamic_pointer_cast<PushBridgeHost>(platform::Application::sharedApplication().delegate());
}

std::string stringValue(const nlohmann::json& config, const char* key)
{
    auto found = config.find(key);
    // A missing key or a non-string value gives an empty string rather than an error.
    return found != config.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool boolValue(const nlohmann::json& config, const char* key)
{
    auto found = config.find(key);
    if (found == config.end())
        return false;
    if (found->is_boolean())
        return found->get<bool>();
    // Non-zero numbers count as true (1 is true, 0.0 is false); strings such as "YES" and other
    // types give false.
    if (found->is_number())
        return found->get<double>() != 0;
    return false;
}

}

PushBridgePlugin::PushBridgePlugin()
{
    registerAction("startPush", &PushBridgePlugin::startPush);
    registerAction("resumePush", &PushBridgePlugin::resumePush);
}

PushBridgePlugin::~PushBridgePlugin() = default;

void PushBridgePlugin::onAttach()
{
    // Fills only an empty slot, so a second attached instance leaves the first as the shared
    // bridge.
    if (!sharedSlot().lock())
        sharedSlot() = std::static_pointer_cast<PushBridgePlugin>(shared_from_this());
}

std::shared_ptr<PushBridgePlugin> PushBridgePlugin::sharedBridge()
{
    return sharedSlot().lock();
}

std::string PushBridgePlugin::toJsonText(const nlohmann::json& value)
{
    // Indent -1 writes compact text; the replace handler writes U+FFFD for invalid UTF-8 instead
    // of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void PushBridgePlugin::fireEvent(const std::string& name, const std::string& jsonText)
{
    // Both strings are copied into the task, and the bridge is looked up when the task runs, not
    // at the call.
    platform::MainQueue::defer([name, jsonText] {
        auto bridge = sharedBridge();
        if (!bridge)
            return;
        auto services = bridge->shellServices();
        if (!services)
            return;
        // The data is parsed again so that only JSON, never arbitrary script, reaches the page.
        auto detail = nlohmann::json::parse(jsonText, nullptr, false);
        // With exceptions off, bad text is marked as discarded rather than thrown, so a malformed
        // event is logged and dropped.
        if (detail.is_discarded()) {
            platform::Log::line("[Norvik] event \"" + name + "\" dropped: its data is not JSON");
            return;
        }
        // Example: fireEvent("receive", "{\"id\":1}") reaches the page as event "norvik.receive"
        // with detail {"id":1}.
        services->fireDocumentEvent(EventPrefix + name, detail);
    });
}

platform::Status PushBridgePlugin::startClient(const nlohmann::json& launchOptions)
{
    auto bundle = platform::Bundle::mainBundle();
    auto path = bundle ? bundle->pathForResource("NorvikConfig", "plist") : std::nullopt;
    if (!path) {
        platform::Log::line("[Norvik] NorvikConfig.plist is missing from the application package; the push client is not started");
        return platform::Status::failure("NorvikConfig.plist is missing");
    }
    auto config = platform::PropertyList::readFile(*path);
    // A file that reads but whose root is not a dictionary also fails, with its own reason.
    if (!config.ok() || !config->is_object()) {
        std::string reason = config.ok() ? std::string("it is not a dictionary") : config.error();
        platform::Log::line("[Norvik] NorvikConfig.plist cannot be read (" + reason + "); the push client is not started");
        return platform::Status::failure("NorvikConfig.plist cannot be read: " + reason);
    }
    PushConfig pushConfig;
    pushConfig.appKey = stringValue(*config, "Appkey");
    pushConfig.channel = stringValue(*config, "Channel");
    pushConfig.isProduction = boolValue(*config, "IsProduction");
    pushConfig.isIDFA = boolValue(*config, "IsIDFA");
    PushClient::startWithConfig(pushConfig, launchOptions);
    return platform::Status::success();
}

void PushBridgePlugin::startPush(const kestrin::PluginCommand& command)
{
    auto target = host();
    if (target)
        target->startNorvikSDK();
    // The answer says only whether a host exists, not whether the host's call succeeded.
    answerAvailability(command, target != nullptr);
}

void PushBridgePlugin::resumePush(const kestrin::PluginCommand& command)
{
    auto target = host();
    if (target)
        target->registerForRemoteNotification();
    answerAvailability(command, target != nullptr);
}

void PushBridgePlugin::answerAvailability(const kestrin::PluginCommand& command, bool available)
{
    auto services = shellServices();
    // Without services there is nowhere to send the answer, so the page's callback goes
    // unanswered.
    if (!services)
        return;
    services->sendResult(available ? kestrin::CallResult::statusResult(kestrin::ResultStatus::Ok)
                                   : kestrin::CallResult::textResult(kestrin::ResultStatus::Error, std::string("push is not available in this application")),
        command.callbackRef());
}

}
