#pragma once

#include "platform/notifications/NotificationResponse.h"
#include "platform/notifications/UserNotification.h"

#include <functional>
#include <memory>

namespace platform {
class UserNotificationCenter;
}

namespace norvik {

// Receives the notification centre's two callbacks once the push client has become the centre's
// delegate (PushClient::registerWithDelegate). The default answers are the system's: a foreground
// notification is not shown and a response is merely acknowledged.
class PushClientDelegate {
public:
    virtual ~PushClientDelegate() = default;

    // `completion` takes the presentation options (badge 1, sound 2, alert 4).
    virtual void onWillPresent(platform::UserNotificationCenter&, const platform::UserNotification&,
        std::function<void(int)> completion)
    {
        completion(0);
    }

    virtual void onResponse(platform::UserNotificationCenter&, std::shared_ptr<const platform::NotificationResponse>,
        std::function<void()> completion)
    {
        completion();
    }
};

}
