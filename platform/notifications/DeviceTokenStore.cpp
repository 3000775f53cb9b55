/*
 * Issues and keeps per-application push tokens. tokenFor reads the JSON store and returns a stored
 * token once it decodes to TokenLength bytes. Otherwise it draws fresh random bytes, adds their
 * hexadecimal form under the bundle identifier, and rewrites the whole store atomically with
 * owner-only permissions. fromHex reverses hex for lower-case text.
 */
#include "platform/notifications/DeviceTokenStore.h"

#include "platform/foundation/FileManager.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::optional<std::vector<uint8_t>> fromHex(const std::string& text)
{
    // Two digits per byte, so 64 for a 32-byte token; any other length is refused before decoding.
    if (text.size() != DeviceTokenStore::TokenLength * 2)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        // Each digit shifts the byte up four bits, so "1f" gives 1, then 16 | 15 = 31. Upper-case
        // letters are refused, matching the lower case that hex writes.
        for (size_t j = i; j < i + 2; ++j) {
            char c = text[j];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= c - '0';
            else if (c >= 'a' && c <= 'f')
                value |= c - 'a' + 10;
            else
                return std::nullopt;
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

}

fs::path DeviceTokenStore::storePath(const fs::path& deviceFolder)
{
    return deviceFolder / "notifications" / "tokens.json";
}

std::string DeviceTokenStore::hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    char pair[3];
    for (uint8_t byte : bytes) {
        // Each byte becomes two digits plus the terminator, filling the three-byte buffer exactly;
        // 10 becomes "0a".
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

Result<std::vector<uint8_t>> DeviceTokenStore::tokenFor(const fs::path& deviceFolder, const std::string& bundleIdentifier)
{
    using R = Result<std::vector<uint8_t>>;
    fs::path file = storePath(deviceFolder);
    nlohmann::json tokens = nlohmann::json::object();
    if (FileManager::fileExists(file)) {
        auto text = FileManager::contentsAtPath(file);
        if (!text)
            return R::failure("cannot read the device tokens at " + file.string());
        // Parsing without exceptions gives a discarded value for malformed text. That value is not
        // an object, so the store is reported as broken rather than overwritten.
        tokens = nlohmann::json::parse(*text, nullptr, false);
        if (!tokens.is_object())
            return R::failure("the device tokens at " + file.string() + " are not a JSON object");
        auto found = tokens.find(bundleIdentifier);
        if (found != tokens.end()) {
            auto bytes = found->is_string() ? fromHex(found->get<std::string>()) : std::nullopt;
            if (!bytes)
                return R::failure("the device token of \"" + bundleIdentifier + "\" in " + file.string() + " is not 64 hexadecimal digits");
            // A found token is returned as stored, and the file is not rewritten.
            return *bytes;
        }
    }

    std::vector<uint8_t> token(TokenLength);
    if (RAND_bytes(token.data(), static_cast<int>(token.size())) != 1)
        return R::failure("cannot make a device token: no random bytes");
    tokens[bundleIdentifier] = hex(token);

    if (auto made = FileManager::createDirectory(file.parent_path()); !made)
        return R::failure("cannot store the device token: " + made.error());
    std::error_code ignored;
    // Permission failures are ignored; the token is still written and returned.
    fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ignored);
    if (auto written = FileManager::writeAtomically(file, tokens.dump(2) + "\n"); !written)
        return R::failure("cannot store the device token: " + written.error());
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ignored);
    return token;
}

}
