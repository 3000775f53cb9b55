#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// One cookie of the shared cookie storage.
struct HTTPCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path { "/" };
    std::optional<int64_t> expiresUnix; // absent for a session-only cookie
    bool isSecure { false };
    bool isHTTPOnly { false };

    bool isSessionOnly() const { return !expiresUnix.has_value(); }
};

}
