#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// The kind of value an argument must have for `argumentAt` to hand it out.
enum class ArgKind { Any, String, Number, Bool, Array, Object, Data };

// One call from the page: the callback identifier that its answers go to, the plug-in class and
// service it addresses, the action, and the argument list (always an array).
class PluginCommand {
public:
    PluginCommand(std::string callbackRef, std::string className, std::string action, nlohmann::json argList,
        std::string serviceName = {});

    const std::string& callbackRef() const { return m_callbackRef; }
    const std::string& className() const { return m_className; }
    const std::string& serviceName() const { return m_serviceName; }
    const std::string& action() const { return m_action; }
    const nlohmann::json& argList() const { return m_argList; }
    size_t argCount() const { return m_argList.size(); }

    // A missing index, null, or a value of another kind than `expected` gives `defaultValue`.
    // Integers and floating-point numbers both count as Number.
    nlohmann::json argumentAt(size_t index, nlohmann::json defaultValue = nullptr, ArgKind expected = ArgKind::Any) const;

    static bool hasKind(const nlohmann::json& value, ArgKind kind);

private:
    std::string m_callbackRef;
    std::string m_className;
    std::string m_serviceName;
    std::string m_action;
    nlohmann::json m_argList;
};

}
