#pragma once

#include "platform/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The device tokens the simulated push service has issued: 32 random bytes per application, kept in
// `<device>/notifications/tokens.json` (owner-only) as lower-case hexadecimal by bundle identifier,
// so that an application gets the same token on every start, as on a phone.
class DeviceTokenStore {
public:
    static constexpr size_t TokenLength = 32;

    // The application's token, issued and stored on first use. An unreadable store is an error,
    // never silently replaced.
    static Result<std::vector<uint8_t>> tokenFor(const std::filesystem::path& deviceFolder, const std::string& bundleIdentifier);

    static std::filesystem::path storePath(const std::filesystem::path& deviceFolder);
    static std::string hex(const std::vector<uint8_t>& bytes);
};

}
