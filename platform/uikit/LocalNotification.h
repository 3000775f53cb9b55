#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace platform {

// A notification scheduled by the application itself, as delivered to the delegate.
struct LocalNotification {
    std::string alertTitle;
    std::string alertBody;
    std::string soundName;
    long applicationIconBadgeNumber { 0 };
    nlohmann::json userInfo;
};

}
