#pragma once

#include "platform/foundation/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class Application;

// The simulated phone's push service for the running application. `install` puts the remote
// registration in place behind Application::registerForRemoteNotifications and registers the
// control command "push" (PushCommand). Main thread only.
class PushService {
public:
    // Idempotent.
    static void install();

    // What registerForRemoteNotifications does: on a later turn of the main queue the application
    // delegate receives the application's device token (issued once, kept in the device folder), or
    // the reason why there is none.
    static void registerApplication(Application& application);

    // The device token of the main bundle's application on the current device.
    static Result<std::vector<uint8_t>> currentDeviceToken();
};

}
