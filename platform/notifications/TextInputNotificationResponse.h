#pragma once

#include "platform/notifications/NotificationResponse.h"

#include <string>

namespace platform {

// The answer to a text-input action: the text the user typed comes with it.
class TextInputNotificationResponse : public NotificationResponse {
public:
    TextInputNotificationResponse(UserNotification notification, std::string actionIdentifier, std::string userText)
        : NotificationResponse(std::move(notification), std::move(actionIdentifier))
        , m_userText(std::move(userText))
    {
    }

    const std::string& userText() const { return m_userText; }

private:
    std::string m_userText;
};

}
