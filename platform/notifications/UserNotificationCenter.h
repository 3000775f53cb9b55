#pragma once

#include "platform/foundation/Result.h"
#include "platform/notifications/NotificationResponse.h"
#include "platform/notifications/UserNotification.h"
#include "platform/notifications/UserNotificationCenterDelegate.h"

#include <functional>
#include <memory>
#include <string>

namespace platform {

// The phone's notification centre for this application. It asks the user's permission (the device
// settings answer for the user: "notifications": {"permission": "granted" | "denied"}, granted when
// absent) and hands notifications shown in the foreground and the user's responses to its delegate.
// The device's push service (the "push" control command) is what delivers them. Main thread only.
class UserNotificationCenter {
public:
    static UserNotificationCenter& currentNotificationCenter();

    // Answers on a later turn of the main queue with whether the user allows the given kinds. The
    // error text is empty unless the settings could not be read.
    using AuthorizationCompletion = std::function<void(bool granted, const std::string& error)>;
    void requestAuthorization(int kinds, AuthorizationCompletion completion);

    // Asks the delegate how to show a notification that arrived in the foreground. False, with the
    // completion not called, when there is no delegate.
    bool presentNotification(const UserNotification& notification, std::function<void(int options)> completion);
    // Hands the user's response to the delegate. False, with the completion not called, when there is
    // no delegate.
    bool deliverResponse(std::shared_ptr<const NotificationResponse> response, std::function<void()> completion);

    // The user's permission as the device settings state it: true for "granted" or no setting, false
    // for "denied", an error for anything else.
    static Result<bool> permissionFromSettings();

    // The delegate is held weakly, as its owner (the push client) keeps it.
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<UserNotificationCenterDelegate> delegate() const { return m_delegate.lock(); }
    // The kinds granted by the latest authorization request; 0 before any.
    int authorizedKinds() const { return m_authorizedKinds; }

private:
    std::weak_ptr<UserNotificationCenterDelegate> m_delegate;
    int m_authorizedKinds { 0 };
};

}
