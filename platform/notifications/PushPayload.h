#pragma once

#include "platform/foundation/Result.h"
#include "platform/notifications/NotificationContent.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace platform {

// A remote notification's payload as the push service accepts it: a JSON object with an "aps"
// dictionary, at most 4,096 bytes as compact JSON.
class PushPayload {
public:
    static constexpr size_t MaximumSize = 4096;
    // A payload file may be pretty-printed, so its text may be longer than the payload; a file
    // longer than this is refused unread.
    static constexpr size_t MaximumFileSize = 64 * MaximumSize;
    // Every level of nesting costs at least two bytes.
    static constexpr int MaximumNesting = MaximumSize / 2;

    // The payload, or one line saying why the push service refuses it.
    static Result<nlohmann::json> parse(std::string_view text);
    // Any JSON text nested at most MaximumNesting levels deep, or why not. Deeper text cannot fit
    // into MaximumSize bytes, and writing it out again would exhaust the stack.
    static Result<nlohmann::json> parseJson(std::string_view text);

    // The notification content a payload shows: "aps.alert" as text (the body) or as a dictionary
    // with "title" and "body"; the whole payload is the user info.
    static NotificationContent contentOf(const nlohmann::json& payload);
    // Whether the payload asks to be shown to the user (an alert, a sound or a badge).
    static bool isVisible(const nlohmann::json& payload);
};

}
