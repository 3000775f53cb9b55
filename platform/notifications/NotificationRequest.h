#pragma once

#include "platform/notifications/NotificationContent.h"

#include <string>

namespace platform {

// A notification as it was asked for: an identifier and its content.
struct NotificationRequest {
    std::string identifier;
    NotificationContent content;
};

}
