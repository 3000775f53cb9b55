/*
 * Connects the application's remote-notification registration to the device token store and
 * registers the "push" control command. `registerApplication` defers its work to the main queue.
 * There it looks up the token by the current device folder's path and the main bundle's
 * identifier, then reports either the token or the failure to the application delegate.
 */
#include "platform/notifications/PushService.h"

#include "platform/device/ControlCommands.h"
#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/notifications/DeviceTokenStore.h"
#include "platform/notifications/PushCommand.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Application.h"

namespace platform {

void PushService::install()
{
    Application::setRemoteRegistrationHook(&PushService::registerApplication);
    ControlCommands::registerCommand("push", &PushCommand::run);
}

// Fails when there is no device folder, or when there is no main bundle or its identifier is
// empty. Otherwise the token store answers for this device path and identifier.
Result<std::vector<uint8_t>> PushService::currentDeviceToken()
{
    auto device = DeviceFolder::current();
    if (!device)
        return Result<std::vector<uint8_t>>::failure("no device folder is set up");
    auto bundle = Bundle::mainBundle();
    std::string identifier = bundle ? bundle->bundleIdentifier() : std::string();
    if (identifier.empty())
        return Result<std::vector<uint8_t>>::failure("the application package has no CFBundleIdentifier");
    return DeviceTokenStore::tokenFor(device->path(), identifier);
}

void PushService::registerApplication(Application& application)
{
    // Because of the deferral the delegate never hears back inside the registration call itself.
    // The application is captured by reference, so it must still exist on that later turn.
    MainQueue::defer([&application] {
        auto delegate = application.delegate();
        auto token = currentDeviceToken();
        if (!token.ok()) {
            Log::line("remote notification registration failed: " + token.error());
            if (delegate)
                delegate->didFailToRegisterForRemoteNotificationsWithError(application, token.error());
            return;
        }
        // The registered flag is set only on success, and before the delegate is told.
        application.setRegisteredForRemoteNotifications(true);
        if (delegate)
            delegate->didRegisterForRemoteNotificationsWithDeviceToken(application, token.value());
    });
}

}
