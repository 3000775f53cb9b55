#pragma once

#include "kestrin/ShellPlugin.h"
#include "platform/foundation/Result.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace norvik {

// The push client's page bridge, service "Norvik". The page starts push with "startPush" and
// registers again with "resumePush"; both reach the application delegate (a PushBridgeHost). Native
// code fires document events into the page with `fireEvent`: a CustomEvent named "norvik." plus the
// event name, whose detail is the event's JSON. The bridge that the shell attached first is the
// shared bridge that carries every event.
class PushBridgePlugin : public kestrin::ShellPlugin {
public:
    static constexpr const char* EventPrefix = "norvik.";

    PushBridgePlugin();
    ~PushBridgePlugin() override;

    // The attached bridge; null until the shell attaches one (and again once it is gone).
    static std::shared_ptr<PushBridgePlugin> sharedBridge();

    // Returns at once; on a later turn of the main queue the event reaches the page through the
    // shared bridge. Lost when there is no bridge then, or when `jsonText` is not JSON (logged).
    static void fireEvent(const std::string& name, const std::string& jsonText);
    // Compact JSON in UTF-8. Never fails: text that is not UTF-8 is written with replacement
    // characters.
    static std::string toJsonText(const nlohmann::json& value);

    // Reads Appkey, Channel, IsProduction and IsIDFA from the bundle's NorvikConfig.plist and starts
    // the push client with them and `launchOptions` (null for a plain launch). A missing or unreadable
    // list is logged and the client stays stopped.
    static platform::Status startClient(const nlohmann::json& launchOptions);

    void startPush(const kestrin::PluginCommand& command);
    void resumePush(const kestrin::PluginCommand& command);

    void onAttach() override;

private:
    // Answers Ok when the application is a PushBridgeHost, an error otherwise.
    void answerAvailability(const kestrin::PluginCommand& command, bool available);
};

}
