#pragma once

#include "platform/notifications/UserNotification.h"

#include <string>
#include <string_view>

namespace platform {

// The user's answer to a notification: the notification and the action the user chose. Opening the
// notification itself is the default action. Text-input actions answer with a
// TextInputNotificationResponse.
class NotificationResponse {
public:
    // The action identifier of a plain tap on the notification.
    static constexpr std::string_view DefaultActionIdentifier = "platform.notification.action.default";
    // The action identifier when the user dismissed the notification.
    static constexpr std::string_view DismissActionIdentifier = "platform.notification.action.dismiss";

    NotificationResponse(UserNotification notification, std::string actionIdentifier)
        : m_notification(std::move(notification))
        , m_actionIdentifier(std::move(actionIdentifier))
    {
    }
    virtual ~NotificationResponse() = default;

    const UserNotification& notification() const { return m_notification; }
    const std::string& actionIdentifier() const { return m_actionIdentifier; }

private:
    UserNotification m_notification;
    std::string m_actionIdentifier;
};

}
