/*
 * Implements the process-wide notification centre. Permission is read from the device settings. An
 * authorization request records the granted kinds at once and answers on a later main-queue turn.
 * Foreground presentation and user responses go to the weakly held delegate only while it is still
 * alive.
 */
#include "platform/notifications/UserNotificationCenter.h"

#include "platform/device/DeviceFolder.h"
#include "platform/runloop/MainQueue.h"

namespace platform {

UserNotificationCenter& UserNotificationCenter::currentNotificationCenter()
{
    // Function-local static: one centre per process, created on first use.
    static UserNotificationCenter center;
    return center;
}

Result<bool> UserNotificationCenter::permissionFromSettings()
{
    auto device = DeviceFolder::current();
    // Without a device folder permission counts as granted, as it does when either key is absent
    // or null. A non-object "notifications" or any other permission value is an error.
    if (!device)
        return true;
    auto settings = device->settings().snapshot();
    const auto& raw = *settings;
    auto notifications = raw.find("notifications");
    if (notifications == raw.end() || notifications->is_null())
        return true;
    if (!notifications->is_object())
        return Result<bool>::failure("device settings: \"notifications\" must be an object");
    auto permission = notifications->find("permission");
    if (permission == notifications->end() || permission->is_null())
        return true;
    if (permission->is_string() && *permission == "granted")
        return true;
    if (permission->is_string() && *permission == "denied")
        return false;
    return Result<bool>::failure("device settings: \"notifications.permission\" must be \"granted\" or \"denied\"");
}

void UserNotificationCenter::requestAuthorization(int kinds, AuthorizationCompletion completion)
{
    auto permission = permissionFromSettings();
    // An unreadable setting counts as refused. The kinds become 0, and the error text is passed on
    // to the completion.
    bool granted = permission.ok() && permission.value();
    m_authorizedKinds = granted ? kinds : 0;
    std::string error = permission.error();
    // The completion runs on a later turn of the main queue; a null completion is skipped.
    MainQueue::defer([completion = std::move(completion), granted, error] {
        if (completion)
            completion(granted, error);
    });
}

bool UserNotificationCenter::presentNotification(const UserNotification& notification, std::function<void(int)> completion)
{
    // The lock keeps the delegate alive for the call. Once it has expired, the completion is
    // dropped and false tells the caller that nothing will answer.
    auto delegate = m_delegate.lock();
    if (!delegate)
        return false;
    delegate->willPresentNotification(*this, notification, std::move(completion));
    return true;
}

bool UserNotificationCenter::deliverResponse(std::shared_ptr<const NotificationResponse> response, std::function<void()> completion)
{
    auto delegate = m_delegate.lock();
    if (!delegate)
        return false;
    delegate->didReceiveNotificationResponse(*this, std::move(response), std::move(completion));
    return true;
}

}
