#pragma once

#include "platform/device/ControlResponder.h"
#include "platform/foundation/Result.h"
#include "platform/uikit/Application.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The control command "push": the device's push service delivers a payload to the running
// application the way a phone would.
//
//   push FILE [--state active|inactive|background] [--show | --tap | --reply TEXT | --local] [--action ID]
//
// FILE holds the payload: a JSON object with an "aps" dictionary, at most 4,096 bytes. With --local it
// holds a local notification instead: {"alertTitle", "alertBody", "soundName",
// "applicationIconBadgeNumber", "userInfo"}, all optional.
// - --state first moves the application to that state (as `state` does); otherwise the current one.
// - No mode: the notification arrives; the delegate's remote-notification callback runs in the
//   application's state.
// - --show: it arrives while the application is active and is shown in the foreground: from system
//   version 10.0 the notification centre's delegate is asked how to present it, then the remote-
//   notification callback runs (one notification, two callbacks).
// - --tap: the user opens it. From 10.0, with a notification-centre delegate, the delegate receives a
//   response with the default action identifier (or --action); otherwise the application becomes
//   inactive and the remote-notification callback runs. Either way the application ends up active.
// - --reply TEXT: the user answers it with typed text (10.0 and a notification-centre delegate needed);
//   a text-input response with the action identifier "reply" (or --action).
// - --local: the delegate's local-notification callback runs.
// Shown, tapped and answered notifications need the user's permission ("notifications.permission" in
// the device settings). A refused payload delivers nothing. The answer lists the callbacks that ran and
// the values their completions were called with, once every completion was called (or after
// CompletionWait, with the missing ones null).
class PushCommand {
public:
    enum class Mode { Arrive, Show, Tap, Reply, Local };
    struct Options {
        std::filesystem::path file;
        std::optional<ApplicationState> state;
        Mode mode { Mode::Arrive };
        std::optional<std::string> actionIdentifier;
        std::string replyText;
    };

    static constexpr std::chrono::milliseconds CompletionWait { 5000 };
    static constexpr const char* ReplyActionIdentifier = "reply";

    // The control-command handler.
    static void run(const std::vector<std::string>& args, ControlResponder respond);

    static Result<Options> parseArguments(const std::vector<std::string>& args);
    // A payload file as "push" reads it: a regular file of bounded size holding a payload the push
    // service accepts, or with `local` a local notification's fields. The launch files of the
    // application are read the same way. The error names the file.
    static Result<nlohmann::json> readPayloadFile(const std::filesystem::path& path, bool local);
    // Delivers a payload read and checked already (for --local, the local notification object).
    // `done` receives the answer or the reason nothing was delivered; it runs on the main thread,
    // possibly before `deliver` returns.
    static void deliver(const nlohmann::json& payload, const Options& options, std::function<void(Result<nlohmann::json>)> done);
};

}
