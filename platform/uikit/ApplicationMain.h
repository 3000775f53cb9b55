#pragma once

#include "platform/foundation/Result.h"
#include "platform/uikit/ApplicationDelegate.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The application's start-up and main loop:
//   <program> [--bundle DIR] [--device DIR] [--launch-notification FILE] [--launch-local-notification FILE]
//             [--log FILE] [--inspect]
// It sets the log file, opens the device folder, sets the main bundle and its container as the home
// folder, starts the control socket with the commands "quit", "state", "tap", "screenshot", "views",
// "openurl" and "memory-warning", makes the delegate, calls its launch handler with the launch
// options, posts the did-finish-launching notification (options as user info, null for a plain
// launch), makes the application active, and runs the main loop until `devicectl quit`, the window
// is closed or `Application::terminate`. Every start-up error is one clear line and status 1.
class ApplicationMain {
public:
    struct Arguments {
        std::filesystem::path bundle;
        std::filesystem::path device;
        std::optional<std::filesystem::path> launchNotification;
        std::optional<std::filesystem::path> launchLocalNotification;
        std::optional<std::filesystem::path> log;
        bool inspect { false };
    };

    // Used when no --bundle is given (the sample bundle of the build).
    struct Defaults {
        std::filesystem::path bundle;
        // Reads a launch-notification file (`local` for --launch-local-notification) under the rules
        // of the layer that delivers notifications; without it the file need only be a JSON object.
        std::function<Result<nlohmann::json>(const std::filesystem::path&, bool local)> readLaunchNotification;
    };

    static constexpr size_t MaximumBundleIdentifierLength = 155;

    static int run(int argc, char** argv, std::function<std::shared_ptr<ApplicationDelegate>()> makeDelegate, Defaults defaults = {});

    // Parses the command line; the error is one line naming the bad argument.
    static Result<Arguments> parseArguments(const std::vector<std::string>& args, const Defaults& defaults = {});
    // The arguments of the running application.
    static const Arguments& arguments();

    // Registers "quit", "state", "tap", "screenshot", "views", "openurl" and "memory-warning" (done by `run`;
    // tests call it on its own).
    static void registerControlCommands();

private:
    static Arguments& mutableArguments();
};

}
