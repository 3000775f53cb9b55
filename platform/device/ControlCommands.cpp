/*
 * Keeps one process-wide table from command name to handler and runs the matching handler for each
 * request. Unknown names and thrown exceptions both become failure answers on the responder.
 */
#include "platform/device/ControlCommands.h"

#include <exception>
#include <map>

namespace platform {

namespace {

std::map<std::string, ControlCommands::Handler>& handlers()
{
    // Allocated once and never freed, so the table outlives static destruction and a late
    // registration or dispatch never meets a destroyed map.
    static auto* registry = new std::map<std::string, ControlCommands::Handler>;
    return *registry;
}

}

void ControlCommands::registerCommand(const std::string& name, Handler handler)
{
    // An empty handler counts as a removal, so hasCommand never reports a name that has nothing to
    // run.
    if (!handler) {
        unregisterCommand(name);
        return;
    }
    handlers()[name] = std::move(handler);
}

void ControlCommands::unregisterCommand(const std::string& name)
{
    handlers().erase(name);
}

bool ControlCommands::hasCommand(const std::string& name)
{
    return handlers().count(name) != 0;
}

void ControlCommands::dispatch(const std::string& name, const std::vector<std::string>& args, ControlResponder respond)
{
    auto found = handlers().find(name);
    if (found == handlers().end()) {
        respond.fail("unknown command \"" + name + "\"");
        return;
    }
    // A copy: the handler may unregister or replace itself while it runs.
    Handler handler = found->second;
    try {
        handler(args, respond);
    } catch (const std::exception& error) {
        respond.fail("command \"" + name + "\" failed: " + error.what());
    } catch (...) {
        respond.fail("command \"" + name + "\" failed");
    }
}

}
