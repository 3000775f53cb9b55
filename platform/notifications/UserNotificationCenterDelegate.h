#pragma once

#include "platform/notifications/NotificationResponse.h"
#include "platform/notifications/UserNotification.h"

#include <functional>
#include <memory>

namespace platform {

class UserNotificationCenter;

// Receives the notification centre's two questions. The default answers are the system's own: a
// foreground notification is not shown, and a response is merely acknowledged.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;

    // A notification arrived while the application is in the foreground; `completion` takes the
    // presentation options (NotificationKinds flags) it is shown with.
    virtual void willPresentNotification(UserNotificationCenter&, const UserNotification&, std::function<void(int)> completion)
    {
        completion(0);
    }

    // The user opened, dismissed or answered a notification.
    virtual void didReceiveNotificationResponse(UserNotificationCenter&, std::shared_ptr<const NotificationResponse>,
        std::function<void()> completion)
    {
        completion();
    }
};

}
