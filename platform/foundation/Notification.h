#pragma once

#include <any>
#include <nlohmann/json.hpp>
#include <string>

namespace platform {

// One posted notification. `sender` identifies who posted it (observers may filter by it); `object`
// carries a native value that JSON cannot (a URL, a view controller, ...).
struct Notification {
    std::string name;
    const void* sender { nullptr };
    nlohmann::json userInfo;
    std::any object;
};

}
