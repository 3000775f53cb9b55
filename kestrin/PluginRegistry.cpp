/*
 * Keeps one process-wide map from class name to factory behind a mutex, so calls from several
 * threads are serialized. make copies the factory out under the lock and runs it after the lock is
 * released, so a factory that registers classes itself does not deadlock. A factory's exception is
 * logged and becomes null.
 */
#include "kestrin/PluginRegistry.h"

#include "kestrin/ShellPlugin.h"
#include "platform/foundation/Log.h"

#include <map>

namespace kestrin {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, PluginRegistry::Factory> factories;
};

Registry& registry()
{
    // A function-local static is built on first use, so registrations made from other static
    // initializers find it ready.
    static Registry instance;
    return instance;
}

}

void PluginRegistry::registerClass(const std::string& className, Factory make)
{
    std::lock_guard lock(registry().mutex);
    // Registering a name again replaces its earlier factory.
    registry().factories[className] = std::move(make);
}

void PluginRegistry::unregisterClass(const std::string& className)
{
    std::lock_guard lock(registry().mutex);
    registry().factories.erase(className);
}

bool PluginRegistry::hasClass(const std::string& className)
{
    std::lock_guard lock(registry().mutex);
    return registry().factories.count(className) != 0;
}

std::shared_ptr<ShellPlugin> PluginRegistry::make(const std::string& className)
{
    Factory factory;
    {
        std::lock_guard lock(registry().mutex);
        auto it = registry().factories.find(className);
        if (it == registry().factories.end())
            return nullptr;
        factory = it->second;
    }
    try {
        return factory();
    } catch (const std::exception& error) {
        platform::Log::line("kestrin: creating plug-in class " + className + " failed: " + error.what());
    } catch (...) {
        platform::Log::line("kestrin: creating plug-in class " + className + " failed");
    }
    return nullptr;
}

}
