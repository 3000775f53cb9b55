/*
 * Keeps one process-wide map from class name to its type and type-erased factory, guarded by a
 * mutex. Registering and looking up both go through it, and the device's filter can hide a
 * registered name at lookup.
 */
#include "platform/foundation/ClassLookup.h"

#include <map>

namespace platform {

namespace {

struct Entry {
    std::type_index type;
    std::function<std::shared_ptr<void>()> factory;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, Entry> classes;
    std::function<bool(const std::string&)> missing;
};

Registry& registry()
{
    static auto* instance = new Registry; // never destroyed: background threads may look up during exit
    return *instance;
}

}

void ClassLookup::registerErased(const std::string& name, std::type_index type, Erased factory)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Registering a name again replaces its entry, type included.
    r.classes.insert_or_assign(name, Entry { type, std::move(factory) });
}

void ClassLookup::unregisterClass(const std::string& name)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.classes.erase(name);
}

void ClassLookup::setMissingClassFilter(std::function<bool(const std::string&)> filter)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.missing = std::move(filter);
}

ClassLookup::Erased ClassLookup::lookupErased(const std::string& name, std::type_index type)
{
    auto& r = registry();
    std::function<bool(const std::string&)> missing;
    Erased factory;
    {
        std::lock_guard lock(r.mutex);
        auto found = r.classes.find(name);
        if (found == r.classes.end() || found->second.type != type)
            return nullptr;
        // Copies of the factory and the filter are taken so they can run after the lock is
        // released, even if the entry is replaced or removed meanwhile.
        factory = found->second.factory;
        missing = r.missing;
    }
    // The filter reads the device's settings; it runs outside the lock.
    if (missing && missing(name))
        return nullptr;
    return factory;
}

}
