/*
 * Holds one decoded page call and hands out its arguments by index, checking each one's kind and
 * falling back to the caller's default.
 */
#include "kestrin/PluginCommand.h"

namespace kestrin {

// A non-array argument list becomes an empty array, so argCount and argumentAt never index into a
// scalar or an object.
PluginCommand::PluginCommand(std::string callbackRef, std::string className, std::string action, nlohmann::json argList,
    std::string serviceName)
    : m_callbackRef(std::move(callbackRef))
    , m_className(std::move(className))
    , m_serviceName(std::move(serviceName))
    , m_action(std::move(action))
    , m_argList(argList.is_array() ? std::move(argList) : nlohmann::json::array())
{
}

bool PluginCommand::hasKind(const nlohmann::json& value, ArgKind kind)
{
    switch (kind) {
    case ArgKind::Any:
        return !value.is_null();
    case ArgKind::String:
        return value.is_string();
    case ArgKind::Number:
        return value.is_number();
    case ArgKind::Bool:
        return value.is_boolean();
    case ArgKind::Array:
        return value.is_array();
    case ArgKind::Object:
        return value.is_object();
    case ArgKind::Data:
        return value.is_binary();
    }
    return false;
}

nlohmann::json PluginCommand::argumentAt(size_t index, nlohmann::json defaultValue, ArgKind expected) const
{
    if (index >= m_argList.size())
        return defaultValue;
    const auto& value = m_argList[index];
    // Null is refused even for Any, so an explicit null argument gives the default: with args
    // [null] and default 3, argumentAt(0, 3) gives 3.
    if (value.is_null() || !hasKind(value, expected))
        return defaultValue;
    return value;
}

}
