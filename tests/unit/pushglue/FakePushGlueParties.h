/*
 * Stands in for every party the push glue talks to. Each override appends a readable entry to
 * calls, in the order the glue makes its requests, and keeps its argument in a public field for
 * later assertions. Tests steer the glue through the public inputs bridge, version, state and
 * config, which the query overrides hand back unchanged.
 */
#pragma once

#include "app/PushGlueParties.h"

#include <string>
#include <utility>
#include <vector>

// Records what the push glue asks of the push client, the bridge and the device. The bridge's
// events are recorded as they are fired, the way the page would receive them.
class FakePushGlueParties : public PushGlueParties {
public:
    // One fired event, with its JSON text parsed back so tests can compare it structurally with
    // the payload that was sent.
    struct Event {
        std::string name;
        nlohmann::json data;
    };

    void enableDebugLog() override { calls.push_back("enableDebugLog"); }
    void registerWithDelegate(const norvik::PushRegistration& registration, std::weak_ptr<norvik::PushClientDelegate> delegate) override
    {
        // The entry carries registration.kinds(), so tests can assert on the exact value passed,
        // as in "registerWithDelegate 7".
        calls.push_back("registerWithDelegate " + std::to_string(registration.kinds()));
        registeredCategories = registration.categories().size();
        registeredDelegate = std::move(delegate);
    }
    void registerKinds(int kinds, const std::set<std::string>& categories) override
    {
        calls.push_back("registerKinds " + std::to_string(kinds));
        registeredCategories = categories.size();
    }
    void setDeviceToken(const std::vector<uint8_t>& token) override
    {
        calls.push_back("setDeviceToken");
        deviceToken = token;
    }
    void reportNotification(const nlohmann::json& userInfo) override
    {
        calls.push_back("reportNotification");
        reported.push_back(userInfo);
    }
    void startClient(const nlohmann::json& launchOptions) override
    {
        calls.push_back("startClient");
        startOptions.push_back(launchOptions);
    }
    bool hasSharedBridge() override
    {
        // Counts every query, so tests can watch the launch timer ticking while bridge stays
        // false, and see it stop afterwards.
        bridgeChecks++;
        return bridge;
    }
    void fireEvent(const std::string& name, const std::string& jsonText) override
    {
        calls.push_back("fireEvent " + name);
        // Parsing here means that text which is not valid JSON throws inside the glue's call
        // instead of passing unnoticed.
        events.push_back({ name, nlohmann::json::parse(jsonText) });
    }
    std::string systemVersion() override { return version; }
    int applicationState() override { return state; }
    nlohmann::json norvikConfig() override { return config; }

    std::vector<std::string> calls;
    std::vector<Event> events;
    std::vector<nlohmann::json> reported;
    std::vector<nlohmann::json> startOptions;
    std::vector<uint8_t> deviceToken;
    std::weak_ptr<norvik::PushClientDelegate> registeredDelegate;
    // Starts at 99 rather than 0, so a test that asserts 0 proves a registration call actually set
    // it.
    size_t registeredCategories { 99 };
    int bridgeChecks { 0 };

    // Inputs the tests set before driving the glue. The defaults describe a launch with no bridge,
    // on version 12.0, in state 0, with a null config.
    bool bridge { false };
    std::string version { "12.0" };
    int state { 0 };
    nlohmann::json config;
};
