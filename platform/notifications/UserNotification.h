#pragma once

#include "platform/notifications/NotificationRequest.h"

#include <chrono>

namespace platform {

// One delivered notification: its request and the moment it was delivered.
struct UserNotification {
    NotificationRequest request;
    std::chrono::system_clock::time_point date { std::chrono::system_clock::now() };
};

}
