#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace platform {

// What a notification shows and carries: the texts of its banner and the payload's user info.
struct NotificationContent {
    std::string title;
    std::string body;
    std::string categoryIdentifier;
    nlohmann::json userInfo = nlohmann::json::object();
};

}
