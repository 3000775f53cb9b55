/*
 * Checks payload text the way the push service would and reads what an accepted payload shows.
 * `parse` refuses oversized text before parsing, parses it through `parseJson` with a nesting
 * limit, checks that the result is an object with an object "aps", and then measures its compact
 * re-serialization against MaximumSize. `contentOf` and `isVisible` take any JSON value and fall
 * back to empty content or false when the shape is wrong.
 */
#include "platform/notifications/PushPayload.h"

#include "platform/foundation/JsonText.h"

#include <algorithm>

namespace platform {

Result<nlohmann::json> PushPayload::parseJson(std::string_view text)
{
    using R = Result<nlohmann::json>;
    auto value = JsonText::parse(text, "the payload", MaximumNesting);
    // The nesting failure is recognised by the word "nested" in JsonText's message. Each level
    // costs at least two bytes, so text deeper than MaximumNesting (2048 levels) cannot be a
    // payload of 4096 bytes, and the message says so.
    if (!value.ok() && value.error().find("nested") != std::string::npos)
        return R::failure(value.error() + ", so it is larger than " + std::to_string(MaximumSize) + " bytes");
    return value;
}

Result<nlohmann::json> PushPayload::parse(std::string_view text)
{
    using R = Result<nlohmann::json>;
    // A file far larger than any payload is refused before it is parsed.
    if (text.size() > MaximumFileSize)
        return R::failure("the payload is " + std::to_string(text.size()) + " bytes; at most " + std::to_string(MaximumSize) + " are allowed");
    auto parsed = parseJson(text);
    if (!parsed.ok())
        return parsed;
    auto payload = std::move(parsed.value());
    if (!payload.is_object())
        return R::failure("the payload is not a JSON object");
    auto aps = payload.find("aps");
    if (aps == payload.end())
        return R::failure("the payload has no \"aps\" entry");
    if (!aps->is_object())
        return R::failure("the payload's \"aps\" entry is not an object");
    // The limit applies to compact JSON, not to the file text: a pretty-printed file of 10,000
    // bytes passes if its compact form has at most 4096. Invalid UTF-8 is replaced rather than
    // thrown on, and non-ASCII is counted as UTF-8 bytes.
    size_t size = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
    if (size > MaximumSize)
        return R::failure("the payload is " + std::to_string(size) + " bytes as compact JSON; at most " + std::to_string(MaximumSize) + " are allowed");
    return payload;
}

NotificationContent PushPayload::contentOf(const nlohmann::json& payload)
{
    NotificationContent content;
    // The user info is the whole payload, "aps" included; a non-object payload leaves it at its
    // default.
    if (payload.is_object())
        content.userInfo = payload;
    auto aps = payload.is_object() ? payload.find("aps") : payload.end();
    if (aps == payload.end() || !aps->is_object())
        return content;
    if (auto alert = aps->find("alert"); alert != aps->end()) {
        // A plain string alert sets only the body. In a dictionary alert, a title or body that is
        // not a string is ignored.
        if (alert->is_string()) {
            content.body = alert->get<std::string>();
        } else if (alert->is_object()) {
            if (auto title = alert->find("title"); title != alert->end() && title->is_string())
                content.title = title->get<std::string>();
            if (auto body = alert->find("body"); body != alert->end() && body->is_string())
                content.body = body->get<std::string>();
        }
    }
    if (auto category = aps->find("category"); category != aps->end() && category->is_string())
        content.categoryIdentifier = category->get<std::string>();
    return content;
}

bool PushPayload::isVisible(const nlohmann::json& payload)
{
    if (!payload.is_object())
        return false;
    auto aps = payload.find("aps");
    if (aps == payload.end() || !aps->is_object())
        return false;
    // Only the presence of a key counts, so "badge": 0 still makes the payload visible.
    return aps->contains("alert") || aps->contains("sound") || aps->contains("badge");
}

}
