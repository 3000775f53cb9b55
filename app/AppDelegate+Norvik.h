#pragma once

#include "app/AppDelegate.h"
#include "app/AppDelegateCategory.h"
#include "app/NorvikGlue.h"
#include "app/PushGlueParties.h"
#include "norvik/PushBridgeHost.h"
#include "norvik/PushClientDelegate.h"
#include "platform/foundation/NotificationCenter.h"

#include <memory>

// The push category of the application delegate. Its creation hook runs before the delegate's
// initializer and observes the did-finish-launching notification first, so the push steps start only
// once the launch handler has returned (window, web view and start-up plug-ins exist). From then on it
// serves the delegate's remote-notification callbacks, the push client's two notification-centre
// callbacks and the push bridge's requests, all through its NorvikGlue.
class AppDelegateNorvik final : public AppDelegateCategory,
                                public norvik::PushBridgeHost,
                                public norvik::PushClientDelegate,
                                public std::enable_shared_from_this<AppDelegateNorvik> {
public:
    // Registers the did-finish-launching observer at once.
    static std::shared_ptr<AppDelegateNorvik> create(std::shared_ptr<PushGlueParties> parties);
    ~AppDelegateNorvik() override;

    // The creation hook of the program: the push service of the device and a category speaking to
    // the real push client.
    static AppDelegate::CreationHook creationHook();

    void applicationDidLaunch(const platform::Notification& notification);

    void startNorvikSDK() override;
    void registerForRemoteNotification() override;

    void didRegisterForRemoteNotificationsWithDeviceToken(platform::Application&, const std::vector<uint8_t>& token) override;
    void didFailToRegisterForRemoteNotificationsWithError(platform::Application&, const std::string& error) override;
    bool didReceiveRemoteNotification(platform::Application&, const nlohmann::json& userInfo, std::function<void(int)>& completion) override;
    void didReceiveLocalNotification(platform::Application&, const platform::LocalNotification& notification) override;

    void onWillPresent(platform::UserNotificationCenter&, const platform::UserNotification& notification,
        std::function<void(int)> completion) override;
    void onResponse(platform::UserNotificationCenter&, std::shared_ptr<const platform::NotificationResponse> response,
        std::function<void()> completion) override;

    const std::shared_ptr<NorvikGlue>& glue() const { return m_glue; }

private:
    explicit AppDelegateNorvik(std::shared_ptr<PushGlueParties> parties);

    std::shared_ptr<PushGlueParties> m_parties;
    std::shared_ptr<NorvikGlue> m_glue;
    platform::NotificationCenter::ObserverToken m_launchObserver { 0 };
};
