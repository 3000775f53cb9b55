#pragma once

#include "platform/uikit/LocalNotification.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace platform {
class Application;
}

class AppDelegate;

// Methods that another part of the app adds to the application delegate, kept in a part of its own
// (the push glue is one). A category is made by a creation hook before the delegate is constructed
// and learns of the delegate once it exists; the delegate hands it the callbacks below.
class AppDelegateCategory {
public:
    virtual ~AppDelegateCategory() = default;

    // The delegate is constructed. Keep it weakly: the delegate owns its categories.
    virtual void didCreateDelegate(const std::shared_ptr<AppDelegate>&) { }

    virtual void didRegisterForRemoteNotificationsWithDeviceToken(platform::Application&, const std::vector<uint8_t>& /*token*/) { }
    virtual void didFailToRegisterForRemoteNotificationsWithError(platform::Application&, const std::string& /*error*/) { }
    // Answers true when the category took the notification, and with it the duty to call
    // `completion`. When no category takes it, the delegate calls the completion with 0.
    virtual bool didReceiveRemoteNotification(platform::Application&, const nlohmann::json& /*userInfo*/,
        std::function<void(int)>& /*completion*/)
    {
        return false;
    }
    virtual void didReceiveLocalNotification(platform::Application&, const platform::LocalNotification&) { }
};
