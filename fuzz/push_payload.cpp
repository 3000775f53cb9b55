// Payload files as `devicectl push` and the launch options read them: each input is read once as a
// remote notification's payload (its checks, the content shown for it, and writing it out again for
// the page) and once as a local notification.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/FileManager.h"
#include "platform/notifications/PushCommand.h"
#include "platform/notifications/PushPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = fuzzScratchFolder() / "payload.json";
    FUZZ_CHECK(platform::FileManager::writeAtomically(file, std::span<const uint8_t>(data, size)), "cannot write the payload file");

    auto payload = platform::PushCommand::readPayloadFile(file, false);
    if (payload.ok()) {
        auto content = platform::PushPayload::contentOf(payload.value());
        (void)platform::PushPayload::isVisible(payload.value());
        (void)content.userInfo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        FUZZ_CHECK(payload.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() <= platform::PushPayload::MaximumSize,
            "an accepted payload is larger than allowed");
    }
    auto local = platform::PushCommand::readPayloadFile(file, true);
    if (local.ok()) {
        FUZZ_CHECK(local.value().is_object(), "an accepted local notification is not an object");
        (void)local.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    return 0;
}
