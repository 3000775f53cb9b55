#pragma once

#include "platform/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Property lists (XML or binary) as JSON values: dictionaries become objects, arrays arrays, strings,
// integers, reals and booleans their JSON kinds, data binary JSON, dates ISO 8601 text in UTC and UIDs
// integers. Writing is XML; JSON null has no property-list form, so objects drop null members and a
// null anywhere else is an error.
class PropertyList {
public:
    static Result<nlohmann::json> parse(std::span<const uint8_t> bytes);
    static Result<nlohmann::json> parse(std::string_view bytes);
    static Result<nlohmann::json> readFile(const std::filesystem::path& path);

    static Result<std::string> toXml(const nlohmann::json& value);
    // Written atomically.
    static Status writeFile(const std::filesystem::path& path, const nlohmann::json& value);
};

}
