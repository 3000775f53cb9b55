#pragma once

#include "kestrin/ShellPlugin.h"

#include <nlohmann/json.hpp>

// The cache-clearing plug-in. Its one page action empties the shared URL cache of the app's web views
// in the background and, when the page asks for it, ends the application at once. It never answers.
class VerlintUtil : public kestrin::ShellPlugin {
public:
    VerlintUtil();

    void removeWebviewCache(const kestrin::PluginCommand& command);

    // Argument 0 of `argList` read as a boolean: the boolean true, a number other than 0, or a text
    // whose first character after leading blanks, an optional sign and leading zeros is Y, y, T, t or
    // a digit from 1 to 9. Everything else, a missing argument included, is false.
    static bool exitFlag(const nlohmann::json& argList);

protected:
    // Empties the shared URL cache, in memory and on disk. Runs on a background thread.
    virtual void clearSharedCache();
    // Ends the process with `status` without returning.
    virtual void endProcess(int status);
};
