#include "platform/foundation/PropertyList.h"

#include "platform/foundation/FileManager.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <glib.h>
#include <memory>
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
