#pragma once

#include "platform/device/ControlResponder.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The commands the control socket serves. The socket itself knows none: each layer registers the
// commands it serves ("quit" and "state" by the application start-up, "eval" by the shell, ...).
// Registration and dispatch happen on the main thread.
class ControlCommands {
public:
    using Handler = std::function<void(const std::vector<std::string>& args, ControlResponder respond)>;

    // Replaces an earlier handler of the same name.
    static void registerCommand(const std::string& name, Handler handler);
    static void unregisterCommand(const std::string& name);
    static bool hasCommand(const std::string& name);

    // Runs the handler of `name`; an unknown name, or a handler that throws, answers with a failure.
    static void dispatch(const std::string& name, const std::vector<std::string>& args, ControlResponder respond);
};

}
