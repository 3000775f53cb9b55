#pragma once

#include "app/PushGlueParties.h"
#include "platform/notifications/NotificationResponse.h"
#include "platform/notifications/UserNotification.h"

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Timer;
}

// The push glue of the application delegate: it starts push at the end of launching, hands the
// device token and every notification to the push client, and fires each notification into the page
// as "openNotification", "receiveNotification" or "backgroundNotification". A launch caused by a
// notification becomes one "openNotification" as soon as the page bridge exists. The application
// delegate owns one glue and forwards its callbacks to it; everything runs on the main thread.
class NorvikGlue : public std::enable_shared_from_this<NorvikGlue> {
public:
    static constexpr std::chrono::milliseconds LaunchEventInterval { 100 };
    static constexpr int AllKinds = 7;
    static constexpr int NewDataFetchResult = 0;
    static constexpr const char* RemoteNotificationLaunchKey = "UIApplicationLaunchOptionsRemoteNotificationKey";
    static constexpr const char* LocalNotificationLaunchKey = "UIApplicationLaunchOptionsLocalNotificationKey";
    static constexpr const char* LocalNotificationName = "receiveLocalNotification";

    // `delegate` is the push client's delegate registered with the client (the application delegate).
    static std::shared_ptr<NorvikGlue> create(std::shared_ptr<PushGlueParties> parties, std::weak_ptr<norvik::PushClientDelegate> delegate);
    ~NorvikGlue();

    // The did-finish-launching notification's handler; `launchOptions` is null for a plain launch.
    void applicationDidLaunch(const nlohmann::json& launchOptions);
    void startNorvikSDK();
    void registerForRemoteNotification();
    void didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token);
    void didReceiveRemoteNotification(const nlohmann::json& userInfo, const std::function<void(int)>& completion);
    void onWillPresent(const platform::UserNotification& notification, const std::function<void(int)>& completion);
    void onResponse(const platform::NotificationResponse& response, const std::function<void()>& completion);
    // Re-posts the local notification's user info as "receiveLocalNotification" (the notification's
    // object) on the default notification centre.
    void didReceiveLocalNotification(const nlohmann::json& userInfo);

    // The launch options kept at the end of launching; absent for a plain launch.
    const std::optional<nlohmann::json>& launchOptions() const { return m_launchOptions; }
    // Launch-event timers that have not fired yet.
    size_t pendingLaunchEvents() const;

private:
    NorvikGlue(std::shared_ptr<PushGlueParties> parties, std::weak_ptr<norvik::PushClientDelegate> delegate);
    void startLaunchEventTimer(nlohmann::json userInfo);
    void fire(const std::string& name, const nlohmann::json& data);

    std::shared_ptr<PushGlueParties> m_parties;
    std::weak_ptr<norvik::PushClientDelegate> m_delegate;
    std::optional<nlohmann::json> m_launchOptions;
    std::vector<std::shared_ptr<platform::Timer>> m_launchTimers;
};
