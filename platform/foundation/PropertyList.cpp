/*
 * Converts property lists to and from nlohmann JSON through libplist. Parsing first screens the
 * raw bytes: XML text gets a tag scan, and a binary list gets a walk over its object table. Only
 * then does the library build its tree, which toJson converts recursively with a depth check.
 * Dictionaries become objects, data becomes JSON binary, dates become ISO-8601 text and integers
 * come back as signed 64-bit. Writing goes the other way, from JSON to a library tree to XML text.
 * Library trees are held by PlistPtr, so each is freed once on every path.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/FileManager.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <glib.h>
#include <memory>
#include <optional>
#include <plist/plist.h>
#include <string_view>
#include <vector>

using nlohmann::json;

namespace platform {

namespace {

// Seconds between the Unix epoch and the property-list epoch (2001-01-01T00:00:00Z).
constexpr int64_t plistEpochOffset = 978307200;

// Lets unique_ptr own a plist_t and free its whole tree; fromJson releases a child's pointer when
// handing it to its parent's tree.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Formats a property-list date as UTC text, counting seconds from the property-list epoch: seconds
// 0 gives 2001-01-01T00:00:00Z. A nonzero fraction is written as six digits after a time formatted
// without the Z, so microseconds 250000 gives 2001-01-01T00:00:00.250000Z. The result is empty
// when GLib cannot represent the instant.
std::string dateText(int32_t seconds, int32_t microseconds)
{
    GDateTime* time = g_date_time_new_from_unix_utc(plistEpochOffset + seconds);
    if (!time)
        return {};
    gchar* text = microseconds ? g_date_time_format(time, "%Y-%m-%dT%H:%M:%S") : g_date_time_format(time, "%Y-%m-%dT%H:%M:%SZ");
    std::string result = text ? text : "";
    if (microseconds) {
        char fraction[16];
        // The sign is dropped and the value kept below one second, so the field is always six
        // digits.
        snprintf(fraction, sizeof fraction, ".%06dZ", std::abs(microseconds) % 1000000);
        result += fraction;
    }
    g_free(text);
    g_date_time_unref(time);
    return result;
}

// The deepest nesting accepted, shared by the XML scan, the binary walk and toJson.
constexpr int maximumNesting = 512;
// A binary list may refer to one object from many places; the library copies it for each, so the
// number of values after that expansion is bounded as well.
constexpr uint64_t maximumExpandedValues = 1u << 20;

// The nesting of <dict> and <array> elements in XML text, found without the library: its parser
// and its free both recurse once per level, so a deep list must be refused before it sees it.
bool xmlNestingWithinBound(std::string_view text)
{
    int depth = 0;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        std::string_view rest = text.substr(at);
        auto skipPast = [&](std::string_view end) {
            size_t found = text.find(end, at);
            at = found == std::string_view::npos ? text.size() : found + end.size();
        };
        // Comments and CDATA sections are skipped whole, so a <dict> written inside them is not
        // counted; an unterminated one ends the scan.
        if (rest.starts_with("<!--")) {
            skipPast("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            skipPast("]]>");
        } else if (rest.starts_with("</dict") || rest.starts_with("</array")) {
            // A closing tag lowers the depth; the scan moves one byte on and reaches the tag's end
            // on its next search.
            --depth;
            ++at;
        } else if (rest.starts_with("<dict") || rest.starts_with("<array")) {
            size_t close = text.find('>', at);
            // A tag ending in "/>", such as <dict/>, opens no level. With maximumNesting 512, the
            // 513th unclosed <array> in a row returns false.
            bool selfClosing = close != std::string_view::npos && close > at && text[close - 1] == '/';
            if (!selfClosing && ++depth > maximumNesting)
                return false;
            // With no '>' left at all, the scan ends here.
            at = close == std::string_view::npos ? text.size() : close + 1;
        } else {
            ++at;
        }
    }
    return true;
}

// Reads `size` bytes at `offset` as an unsigned big-endian number: size 2 over the bytes 01 02
// gives 258. Callers keep the range inside `bytes` and `size` at most 8.
uint64_t readBigEndian(std::string_view bytes, size_t offset, size_t size)
{
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

std::string nestingProblem()
{
    return "property list nested more than " + std::to_string(maximumNesting) + " levels deep, or holding more than "
        + std::to_string(maximumExpandedValues) + " values once shared ones are copied";
}

// Why a binary list must not reach the library, if it must not. The same bound as for XML: its objects
// refer to each other by index, so the depth is found by a walk over the object table that keeps its
// own stack. And a dictionary key holding a NUL character: the library keeps such a key whole but
// aborts the process when it is read (it asserts that a key is a C string). Malformed tables are left
// to the library, which refuses them.
std::optional<std::string> binaryListProblem(std::string_view bytes)
{
    // Data shorter than the eight-byte header plus the 32-byte trailer has no table to walk.
    if (bytes.size() < 8 + 32)
        return std::nullopt;
    std::string_view trailer = bytes.substr(bytes.size() - 32);
    // The trailer supplies the byte width of each offset-table entry, the width of each object
    // reference, the object count, the root's index and where the offset table starts.
    size_t offsetSize = static_cast<uint8_t>(trailer[6]);
    size_t refSize = static_cast<uint8_t>(trailer[7]);
    uint64_t count = readBigEndian(trailer, 8, 8);
    uint64_t root = readBigEndian(trailer, 16, 8);
    uint64_t tableOffset = readBigEndian(trailer, 24, 8);
    // Widths of 1 to 8 keep readBigEndian within a uint64_t, and the offset table must fit. For
    // example, with 100 bytes, a table at 90 and 2-byte offsets, at most 5 objects. Dividing
    // instead of multiplying avoids overflow, and afterwards objectOffset stays inside the data
    // for every index below count.
    if (offsetSize == 0 || offsetSize > 8 || refSize == 0 || refSize > 8 || root >= count || tableOffset >= bytes.size()
        || count > (bytes.size() - tableOffset) / offsetSize)
        return std::nullopt;

    auto objectOffset = [&](uint64_t index) { return readBigEndian(bytes, tableOffset + index * offsetSize, offsetSize); };
    // The kind of an object (its marker's high half), its length (elements, or characters of a
    // string) and where its contents start; absent when they do not lie inside the data.
    struct Object {
        uint8_t kind;
        uint64_t length;
        uint64_t start;
    };
    auto objectAt = [&](uint64_t index) -> std::optional<Object> {
        // The marker's low half is the length; 0xF means the length follows in an integer object
        // whose marker's low two bits give its width as a power of two, so 0x11 means a 2-byte
        // length.
        uint64_t at = objectOffset(index);
        if (at >= bytes.size())
            return std::nullopt;
        uint8_t marker = static_cast<uint8_t>(bytes[at]);
        uint64_t length = marker & 0xF;
        ++at;
        if (length == 0xF) {
            if (at >= bytes.size())
                return std::nullopt;
            size_t lengthSize = size_t(1) << (static_cast<uint8_t>(bytes[at]) & 0x3);
            if (at + 1 + lengthSize > bytes.size())
                return std::nullopt;
            length = readBigEndian(bytes, at + 1, lengthSize);
            at += 1 + lengthSize;
        }
        // A length larger than the whole data is refused, which also keeps the reference and
        // character products below from overflowing.
        if (length > bytes.size())
            return std::nullopt;
        return Object { static_cast<uint8_t>(marker >> 4), length, at };
    };
    // The indices of the objects a dictionary or array refers to, a dictionary's keys first; answers
    // how many of them are keys.
    auto children = [&](uint64_t index, std::vector<uint64_t>& out) -> uint64_t {
        out.clear();
        auto object = objectAt(index);
        if (!object || (object->kind != 0xA && object->kind != 0xC && object->kind != 0xD))
            return 0;
        // Kind 0xD holds a key reference and a value reference per element, keys first, so it has
        // twice as many references, and it is the only kind that reports keys.
        uint64_t refs = object->kind == 0xD ? object->length * 2 : object->length;
        // References that run past the data leave the object with no children, so the walk treats
        // it as a leaf.
        if (object->start + refs * refSize > bytes.size())
            return 0;
        for (uint64_t i = 0; i < refs; ++i)
            out.push_back(readBigEndian(bytes, object->start + i * refSize, refSize));
        return object->kind == 0xD ? object->length : 0;
    };
    // Whether an ASCII (0x5) or UTF-16 (0x6) string holds a NUL; each object is read once.
    std::vector<uint8_t> nulChecked(count, 0); // 0 not yet, 1 none, 2 holds one
    // Each string is scanned at most once, however many dictionaries use it as a key; an index at
    // or past count is not treated as a string.
    auto holdsNul = [&](uint64_t index) {
        if (index >= count)
            return false;
        if (!nulChecked[index]) {
            nulChecked[index] = 1;
            auto object = objectAt(index);
            if (object && (object->kind == 0x5 || object->kind == 0x6)) {
                const uint64_t unit = object->kind == 0x5 ? 1 : 2;
                // The characters must fit in the data. A UTF-16 NUL is two zero bytes at an even
                // offset from the string's start.
                if (object->length <= (bytes.size() - object->start) / unit) {
                    for (uint64_t i = 0; i < object->length && nulChecked[index] == 1; ++i) {
                        const uint64_t at = object->start + i * unit;
                        if (bytes[at] == 0 && (unit == 1 || bytes[at + 1] == 0))
                            nulChecked[index] = 2;
                    }
                }
            }
        }
        return nulChecked[index] == 2;
    };
    // Only the first `keys` references are keys; values may hold NULs.
    auto keyProblem = [&](const std::vector<uint64_t>& refs, uint64_t keys) -> std::optional<std::string> {
        for (uint64_t k = 0; k < keys; ++k) {
            if (holdsNul(refs[k]))
                return "property list has a dictionary key with a NUL character";
        }
        return std::nullopt;
    };

    // Expanded size of each object once known; 0 while it is on the walk's stack.
    std::vector<uint64_t> expanded(count, UINT64_MAX);
    // One container on the walk: its references, the next one to visit, and its expanded count so
    // far, which starts at 1 for itself.
    struct Frame {
        uint64_t index;
        std::vector<uint64_t> refs;
        size_t next { 0 };
        uint64_t size { 1 };
    };
    std::vector<Frame> stack;
    std::vector<uint64_t> refs;
    // The root's keys are checked before its frame is pushed, as every child's are before its own
    // frame.
    if (auto problem = keyProblem(refs, children(root, refs)))
        return problem;
    stack.push_back({ root, refs });
    expanded[root] = 0;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // With all references done, the object's total is final. It is recorded for later
        // references and added into its parent. An array of three strings totals 4, and a root
        // array naming it twice totals 1 + 4 + 4 = 9.
        if (frame.next == frame.refs.size()) {
            expanded[frame.index] = frame.size;
            uint64_t size = frame.size;
            stack.pop_back();
            if (!stack.empty()) {
                stack.back().size += size;
                if (stack.back().size > maximumExpandedValues)
                    return nestingProblem();
            }
            continue;
        }
        uint64_t child = frame.refs[frame.next++];
        // An index outside the table is left for the library to refuse.
        if (child >= count)
            continue;
        if (expanded[child] == 0)
            return nestingProblem(); // A cycle: the library would follow it until the stack ends.
        // An object already walked adds its recorded total without being walked again, so a shared
        // object costs one walk but counts once per reference.
        if (expanded[child] != UINT64_MAX) {
            frame.size += expanded[child];
            if (frame.size > maximumExpandedValues)
                return nestingProblem();
            continue;
        }
        // The stack holds one frame per level, so no more than maximumNesting levels are walked.
        if (stack.size() >= static_cast<size_t>(maximumNesting))
            return nestingProblem();
        if (auto problem = keyProblem(refs, children(child, refs)))
            return problem;
        expanded[child] = 0;
        // The frame gets its own copy of the references, because the shared vector is refilled for
        // the next child.
        stack.push_back({ child, refs });
    }
    return std::nullopt;
}

// Converts a library tree to JSON, recursing once per level with depth 0 at the root; the screens
// in parse already keep trees within this bound.
Result<json> toJson(plist_t node, int depth)
{
    if (depth > maximumNesting)
        return Result<json>::failure("property list nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        json object = json::object();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        // Holds the first failing member's result; the loop breaks so that the key and the
        // iterator are freed before it is returned.
        Result<json> failure = json();
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            // A null value marks the end of the dictionary.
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
            // A null key is stored under the empty string.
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
        // The library's length is used, so a string holding NUL bytes keeps them.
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
        // Reverses fromJson's two's-complement storing: -1 stored as 0xFFFFFFFFFFFFFFFF reads back
        // as -1.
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
        // JSON has no NaN or infinity, so such a real fails the whole parse.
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

// Builds a library tree from JSON, with `where` holding a slash path such as /items/2 for
// messages. A member whose value is null is left out of a dictionary; a null anywhere else fails.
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
            // The released child becomes part of the dictionary's tree; on a later failure, the
            // partial dictionary is freed with its children by its owner.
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
        // A negative integer is stored as its two's-complement bit pattern.
        return PlistPtr(plist_new_uint(static_cast<uint64_t>(value.get<int64_t>())));
    case json::value_t::number_unsigned: {
        uint64_t number = value.get<uint64_t>();
        // Values above INT64_MAX would read back as negative in toJson, so they are refused;
        // INT64_MAX itself passes.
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
    // The library takes a 32-bit length, so larger input cannot be handed over.
    if (bytes.size() > UINT32_MAX)
        return Result<json>::failure("property list too large");
    // Lists starting with the binary magic get the table walk; everything else is screened as XML
    // before the library sees it.
    if (bytes.starts_with("bplist00")) {
        if (auto problem = binaryListProblem(bytes))
            return Result<json>::failure(*problem);
    } else if (!xmlNestingWithinBound(bytes)) {
        return Result<json>::failure(nestingProblem());
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    // The library leaves root null when the bytes are neither form.
    if (!root)
        return Result<json>::failure("not a property list (neither XML nor binary)");
    // Owning the tree here frees it after toJson, whichever way toJson returns.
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
    // The read gives no reason, so the message names only the path.
    if (!contents)
        return Result<json>::failure("cannot read " + path.string());
    auto parsed = parse(*contents);
    if (!parsed)
        return Result<json>::failure(path.string() + ": " + parsed.error());
    return parsed;
}

Result<std::string> PropertyList::toXml(const json& value)
{
    // The empty starting path appears as "/" in messages about the root.
    auto root = fromJson(value, "");
    if (!root)
        return Result<std::string>::failure(root.error());
    char* xml = nullptr;
    uint32_t length = 0;
    // The library allocates the text; it is copied using its length and then freed with the
    // library's own function.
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
    // The folder must already exist, as writeAtomically requires.
    return FileManager::writeAtomically(path, *xml);
}

}
