#pragma once

#include "norvik/PushClientDelegate.h"
#include "norvik/PushRegistration.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

// Everything the push glue talks to: the push client, its page bridge, the device and the
// application package. `real()` speaks to the real ones; tests put a fake in their place.
class PushGlueParties {
public:
    static std::shared_ptr<PushGlueParties> real();
    virtual ~PushGlueParties() = default;

    // The push client.
    virtual void enableDebugLog() = 0;
    virtual void registerWithDelegate(const norvik::PushRegistration& registration, std::weak_ptr<norvik::PushClientDelegate> delegate) = 0;
    virtual void registerKinds(int kinds, const std::set<std::string>& categories) = 0;
    virtual void setDeviceToken(const std::vector<uint8_t>& token) = 0;
    virtual void reportNotification(const nlohmann::json& userInfo) = 0;

    // The page bridge.
    virtual void startClient(const nlohmann::json& launchOptions) = 0;
    virtual bool hasSharedBridge() = 0;
    virtual void fireEvent(const std::string& name, const std::string& jsonText) = 0;

    // The device and the application.
    virtual std::string systemVersion() = 0;
    // Active 0, inactive 1, background 2.
    virtual int applicationState() = 0;
    // The NorvikConfig property list of the application package; null when it is missing or unreadable.
    virtual nlohmann::json norvikConfig() = 0;
};
