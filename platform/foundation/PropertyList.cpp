#include "platform/foundation/PropertyList.h"

#include "platform/foundation/FileManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <glib.h>
#include <memory>
#include <optional>
#include <plist/plist.h>

using nlohmann::json;

namespace platform {

namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01T00:00:00Z).
constexpr int64_t plistEpochOffset = 978307200;

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::string dateText(int32_t seconds, int32_t microseconds)
{
    GDateTime* time = g_date_time_new_from_unix_utc(plistEpochOffset + seconds);
    if (!time)
        return {};
    gchar* text = microseconds ? g_date_time_format(time, "%Y-%m-%dT%H:%M:%S") : g_date_time_format(time, "%Y-%m-%dT%H:%M:%SZ");
    std::string result = text ? text : "";
    if (microseconds) {
        char fraction[16];
        snprintf(fraction, sizeof fraction, ".%06dZ", std::abs(microseconds) % 1000000);
        result += fraction;
    }
    g_free(text);
    g_date_time_unref(time);
    return result;
}

Result<json> toJson(plist_t node, int depth)
{
    if (depth > 512)
        return Result<json>::failure("property list nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        json object = json::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        Result<json> failure = json();
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                free(key);
                break;
            }
            auto converted = toJson(value, depth + 1);
            if (!converted) {
                failure = converted;
                free(key);
                break;
            }
            object[key ? key : ""] = std::move(converted.value());
            free(key);
        }
        free(iter);
        if (!failure)
            return failure;
        return object;
    }
    case PLIST_ARRAY: {
        json array = json::array();
        uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i) {
            auto converted = toJson(plist_array_get_item(node, i), depth + 1);
            if (!converted)
                return converted;
            array.push_back(std::move(converted.value()));
        }
        return array;
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return json(std::string(text ? text : "", text ? length : 0));
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return json(value != 0);
    }
    case PLIST_UINT: {
        // Negative integers are stored in two's complement; values above INT64_MAX are read as such.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return json(static_cast<int64_t>(value));
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return json(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        if (!std::isfinite(value))
            return Result<json>::failure("property list holds a real that is not finite");
        return json(value);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* data = plist_get_data_ptr(node, &length);
        std::vector<uint8_t> bytes(data, data + (data ? length : 0));
        return json::binary(std::move(bytes));
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        return json(dateText(seconds, microseconds));
    }
    default:
        return Result<json>::failure("property list holds a value of an unknown kind");
    }
}

// Why a binary property list must not reach the library, if it must not: a dictionary key holding a
// NUL character is kept whole there, but reading it aborts the process (the library asserts that a
// key is a C string). Only what is well formed is looked at; the library itself refuses the rest.
// Objects of a list written by a program never overlap, so a list whose keys take more reading than
// a few times its size is refused too, rather than read for minutes.
std::optional<std::string> binaryKeyProblem(std::string_view bytes)
{
    constexpr std::nullopt_t fine = std::nullopt;
    constexpr size_t headerSize = 8, trailerSize = 32;
    if (bytes.size() < headerSize + trailerSize || bytes.substr(0, 6) != "bplist")
        return fine;
    uint64_t budget = 4 * uint64_t(bytes.size()) + 4096;
    auto byteAt = [&](uint64_t at) -> int { return at < bytes.size() ? static_cast<uint8_t>(bytes[at]) : -1; };
    // A big-endian number of `width` bytes at `at`; absent when it does not lie inside the data.
    auto numberAt = [&](uint64_t at, uint64_t width) -> std::optional<uint64_t> {
        if (width == 0 || width > 8 || at > bytes.size() || width > bytes.size() - at)
            return std::nullopt;
        uint64_t value = 0;
        for (uint64_t i = 0; i < width; ++i)
            value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
        return value;
    };
    const size_t trailer = bytes.size() - trailerSize;
    const uint64_t offsetSize = static_cast<uint8_t>(bytes[trailer + 6]);
    const uint64_t refSize = static_cast<uint8_t>(bytes[trailer + 7]);
    auto objects = numberAt(trailer + 8, 8);
    auto tableAt = numberAt(trailer + 24, 8);
    if (!objects || !tableAt || offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8
        || *objects > bytes.size() || *tableAt > bytes.size() || *objects * offsetSize > bytes.size() - *tableAt)
        return fine;
    auto objectAt = [&](uint64_t index) { return index < *objects ? numberAt(*tableAt + index * offsetSize, offsetSize) : std::nullopt; };
    // The element count of the object at `at` and where its contents start.
    auto countAt = [&](uint64_t at) -> std::optional<std::pair<uint64_t, uint64_t>> {
        int marker = byteAt(at);
        if (marker < 0)
            return std::nullopt;
        if ((marker & 0x0F) != 0x0F)
            return std::make_pair(static_cast<uint64_t>(marker & 0x0F), at + 1);
        int intMarker = byteAt(at + 1);
        if (intMarker < 0 || (intMarker & 0xF0) != 0x10)
            return std::nullopt;
        uint64_t width = uint64_t(1) << (intMarker & 0x0F);
        auto count = numberAt(at + 2, width);
        if (!count)
            return std::nullopt;
        return std::make_pair(*count, at + 2 + width);
    };
    auto stringHoldsNul = [&](uint64_t index) {
        auto at = objectAt(index);
        if (!at)
            return false;
        int kind = byteAt(*at) >> 4;
        auto count = countAt(*at);
        if ((kind != 0x5 && kind != 0x6) || !count)
            return false;
        const uint64_t unit = kind == 0x5 ? 1 : 2;
        const auto [length, start] = *count;
        if (start > bytes.size() || length > (bytes.size() - start) / unit)
            return false;
        budget -= std::min(budget, length);
        for (uint64_t i = 0; i < length; ++i) {
            if (bytes[start + i * unit] == 0 && (unit == 1 || bytes[start + i * unit + 1] == 0))
                return true;
        }
        return false;
    };
    for (uint64_t index = 0; index < *objects; ++index) {
        auto at = objectAt(index);
        if (!at || byteAt(*at) >> 4 != 0xD)
            continue;
        auto count = countAt(*at);
        if (!count)
            continue;
        const auto [keys, start] = *count;
        if (start > bytes.size() || keys > (bytes.size() - start) / refSize)
            continue;
        for (uint64_t k = 0; k < keys; ++k) {
            if (budget-- == 0)
                return "property list objects overlap";
            auto key = numberAt(start + k * refSize, refSize);
            if (key && stringHoldsNul(*key))
                return "property list has a dictionary key with a NUL character";
            if (budget == 0)
                return "property list objects overlap";
        }
    }
    return fine;
}

Result<PlistPtr> fromJson(const json& value, const std::string& where)
{
    switch (value.type()) {
    case json::value_t::object: {
        PlistPtr dict(plist_new_dict());
        for (auto& [key, member] : value.items()) {
            if (member.is_null())
                continue;
            auto converted = fromJson(member, where + "/" + key);
            if (!converted)
                return converted;
            plist_dict_set_item(dict.get(), key.c_str(), converted.value().release());
        }
        return dict;
    }
    case json::value_t::array: {
        PlistPtr array(plist_new_array());
        size_t index = 0;
        for (auto& member : value) {
            auto converted = fromJson(member, where + "/" + std::to_string(index++));
            if (!converted)
                return converted;
            plist_array_append_item(array.get(), converted.value().release());
        }
        return array;
    }
    case json::value_t::string:
        return PlistPtr(plist_new_string(value.get_ref<const std::string&>().c_str()));
    case json::value_t::boolean:
        return PlistPtr(plist_new_bool(value.get<bool>() ? 1 : 0));
    case json::value_t::number_integer:
        return PlistPtr(plist_new_uint(static_cast<uint64_t>(value.get<int64_t>())));
    case json::value_t::number_unsigned: {
        uint64_t number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(INT64_MAX))
            return Result<PlistPtr>::failure("integer too large for a property list at " + (where.empty() ? "/" : where));
        return PlistPtr(plist_new_uint(number));
    }
    case json::value_t::number_float:
        return PlistPtr(plist_new_real(value.get<double>()));
    case json::value_t::binary: {
        auto& bytes = value.get_binary();
        return PlistPtr(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    default:
        return Result<PlistPtr>::failure("null has no property-list form (at " + (where.empty() ? std::string("/") : where) + ")");
    }
}

}

Result<json> PropertyList::parse(std::string_view bytes)
{
    if (bytes.empty())
        return Result<json>::failure("empty property list");
    if (bytes.size() > UINT32_MAX)
        return Result<json>::failure("property list too large");
    if (auto problem = binaryKeyProblem(bytes))
        return Result<json>::failure(*problem);
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root)
        return Result<json>::failure("not a property list (neither XML nor binary)");
    PlistPtr owner(root);
    return toJson(root, 0);
}

Result<json> PropertyList::parse(std::span<const uint8_t> bytes)
{
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Result<json> PropertyList::readFile(const std::filesystem::path& path)
{
    auto contents = FileManager::contentsAtPath(path);
    if (!contents)
        return Result<json>::failure("cannot read " + path.string());
    auto parsed = parse(*contents);
    if (!parsed)
        return Result<json>::failure(path.string() + ": " + parsed.error());
    return parsed;
}

Result<std::string> PropertyList::toXml(const json& value)
{
    auto root = fromJson(value, "");
    if (!root)
        return Result<std::string>::failure(root.error());
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.value().get(), &xml, &length);
    if (!xml)
        return Result<std::string>::failure("cannot write the property list");
    std::string text(xml, length);
    plist_to_xml_free(xml);
    return text;
}

Status PropertyList::writeFile(const std::filesystem::path& path, const json& value)
{
    auto xml = toXml(value);
    if (!xml)
        return Status::failure("cannot write " + path.string() + ": " + xml.error());
    return FileManager::writeAtomically(path, *xml);
}

}
