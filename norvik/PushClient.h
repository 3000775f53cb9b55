#pragma once

#include "norvik/PushClientDelegate.h"
#include "norvik/PushConfig.h"
#include "norvik/PushRegistration.h"

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norvik {

// The push client: one per process, driven through class functions. It registers the application
// for remote notifications, becomes the notification centre's delegate and passes the centre's two
// callbacks on to its PushClientDelegate, keeps the device token and counts the notifications it is
// told about. The device itself plays the push service, so there is no connection to keep. Its log
// lines start with "[Norvik] "; the debug log adds a line for every call. Main thread only.
class PushClient {
public:
    static void enableDebugLog();

    // Asks the user's permission for the registration's kinds, registers the application for
    // remote notifications and makes the client the notification centre's delegate, passing the
    // centre's callbacks on to `delegate`.
    static void registerWithDelegate(const PushRegistration& registration, std::weak_ptr<PushClientDelegate> delegate);
    // The older registration: asks the permission and registers for remote notifications, without
    // the notification centre.
    static void registerKinds(int kinds, const std::set<std::string>& categories);

    // Starts the client with its configuration. `launchOptions` are the application's launch options
    // (null for a plain launch); a launch notification among them counts as reported.
    static void startWithConfig(const PushConfig& config, const nlohmann::json& launchOptions);
    static void setDeviceToken(const std::vector<uint8_t>& token);
    static void reportNotification(const nlohmann::json& userInfo);

    static bool isDebugLogEnabled();
    static bool isStarted();
    static std::optional<PushConfig> config();
    static int registeredKinds();
    // The token as lower-case hexadecimal; empty before one was set.
    static std::string deviceTokenText();
    static size_t reportedCount();
    static nlohmann::json lastReportedNotification();
    static std::shared_ptr<PushClientDelegate> delegate();

    // Forgets everything (used between tests).
    static void reset();
};

}
