/*
 * RealPushGlueParties forwards each call to the static functions of the push client, its page
 * bridge, the device, the application and the main bundle, and keeps no state of its own. real()
 * hands out a new instance on every call.
 */
#include "app/PushGlueParties.h"

#include "norvik/PushBridgePlugin.h"
#include "norvik/PushClient.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Device.h"

namespace {

class RealPushGlueParties final : public PushGlueParties {
public:
    void enableDebugLog() override { norvik::PushClient::enableDebugLog(); }
    void registerWithDelegate(const norvik::PushRegistration& registration, std::weak_ptr<norvik::PushClientDelegate> delegate) override
    {
        norvik::PushClient::registerWithDelegate(registration, std::move(delegate));
    }
    void registerKinds(int kinds, const std::set<std::string>& categories) override { norvik::PushClient::registerKinds(kinds, categories); }
    void setDeviceToken(const std::vector<uint8_t>& token) override { norvik::PushClient::setDeviceToken(token); }
    void reportNotification(const nlohmann::json& userInfo) override { norvik::PushClient::reportNotification(userInfo); }

    void startClient(const nlohmann::json& launchOptions) override { norvik::PushBridgePlugin::startClient(launchOptions); }
    // The bridge counts as present as soon as the plug-in's shared bridge pointer is set; the
    // launch timers in NorvikGlue poll this.
    bool hasSharedBridge() override { return norvik::PushBridgePlugin::sharedBridge() != nullptr; }
    void fireEvent(const std::string& name, const std::string& jsonText) override { norvik::PushBridgePlugin::fireEvent(name, jsonText); }

    std::string systemVersion() override { return platform::Device::currentDevice().systemVersion(); }
    // The platform state enum is cast to int, and NorvikGlue's event mapping depends on its order
    // of active, inactive and background.
    int applicationState() override { return static_cast<int>(platform::Application::sharedApplication().applicationState()); }
    nlohmann::json norvikConfig() override
    {
        auto bundle = platform::Bundle::mainBundle();
        // A missing main bundle and a missing resource both give no path, so the result is null.
        auto path = bundle ? bundle->pathForResource("NorvikConfig", "plist") : std::nullopt;
        if (!path)
            return nullptr;
        auto config = platform::PropertyList::readFile(*path);
        // A read failure also gives null, so an unreadable file looks the same as a missing one. A
        // readable list comes back as it is, and NorvikGlue ignores it unless it is a dictionary.
        return config.ok() ? config.value() : nlohmann::json();
    }
};

}

std::shared_ptr<PushGlueParties> PushGlueParties::real()
{
    return std::make_shared<RealPushGlueParties>();
}
