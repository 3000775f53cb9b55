#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

namespace platform {

// Looks framework classes up by name at run time, as code does that must run where a framework may be
// missing. A framework registers a class under its name with a factory; `classNamed` hands the factory
// out, or null when the name is unknown, registered for another type, or hidden by the device (the
// device folder's "missingClasses"), so the caller takes its "not available" road.
class ClassLookup {
public:
    template<typename T>
    using Factory = std::function<std::shared_ptr<T>()>;

    template<typename T>
    static void registerClass(const std::string& name, Factory<T> factory)
    {
        registerErased(name, std::type_index(typeid(T)), [factory = std::move(factory)]() -> std::shared_ptr<void> {
            return factory();
        });
    }

    template<typename T>
    static Factory<T> classNamed(const std::string& name)
    {
        auto erased = lookupErased(name, std::type_index(typeid(T)));
        if (!erased)
            return nullptr;
        return [erased] { return std::static_pointer_cast<T>(erased()); };
    }

    static void unregisterClass(const std::string& name);

    // Installed by the device layer: true for a name the device pretends not to have. Any thread.
    static void setMissingClassFilter(std::function<bool(const std::string& name)> filter);

private:
    using Erased = std::function<std::shared_ptr<void>()>;
    static void registerErased(const std::string& name, std::type_index type, Erased factory);
    static Erased lookupErased(const std::string& name, std::type_index type);
};

}
