#pragma once

#include "kestrin/ShellPlugin.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestrin {

// The class-name → factory map. The application registers every plug-in class before the shell's
// view loads; the configuration file maps service names to these class names.
class PluginRegistry {
public:
    using Factory = std::function<std::shared_ptr<ShellPlugin>()>;

    static void registerClass(const std::string& className, Factory make);
    template<typename T>
    static void registerClass(const std::string& className)
    {
        registerClass(className, [] { return std::static_pointer_cast<ShellPlugin>(std::make_shared<T>()); });
    }
    static void unregisterClass(const std::string& className);

    static bool hasClass(const std::string& className);
    // A new instance, or null when the class is unknown or its factory fails.
    static std::shared_ptr<ShellPlugin> make(const std::string& className);
};

}
