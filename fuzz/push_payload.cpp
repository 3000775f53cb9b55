// Push payloads as the push service and `--launch-notification` read them: the payload checks,
// the notification content shown for it, and writing it out again for the page.
#include "fuzz/FuzzCheck.h"
#include "platform/notifications/PushPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto payload = platform::PushPayload::parse(text);
    if (payload.ok()) {
        auto content = platform::PushPayload::contentOf(payload.value());
        (void)platform::PushPayload::isVisible(payload.value());
        (void)content.userInfo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        FUZZ_CHECK(payload.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() <= platform::PushPayload::MaximumSize,
            "an accepted payload is larger than allowed");
    }
    // Local notifications and other JSON files of the push service go through parseJson alone.
    auto any = platform::PushPayload::parseJson(text);
    if (any.ok()) {
        (void)platform::PushPayload::contentOf(any.value());
        (void)any.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return 0;
}
