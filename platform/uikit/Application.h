#pragma once

#include "platform/foundation/Url.h"
#include "platform/uikit/ApplicationDelegate.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/InterfaceOrientation.h"
#include "platform/uikit/StatusBarStyle.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace platform {

class Window;

enum class ApplicationState : long {
    Active = 0,
    Inactive = 1,
    Background = 2,
};

// "active", "inactive", "background": the names the control commands use.
const char* applicationStateName(ApplicationState);
std::optional<ApplicationState> applicationStateNamed(std::string_view name);

// Names of the notifications the application posts (sender: the application).
extern const char* const ApplicationDidFinishLaunchingNotification;     // "UIApplicationDidFinishLaunchingNotification"
extern const char* const ApplicationWillResignActiveNotification;       // "UIApplicationWillResignActiveNotification"
extern const char* const ApplicationDidEnterBackgroundNotification;     // "UIApplicationDidEnterBackgroundNotification"
extern const char* const ApplicationWillEnterForegroundNotification;    // "UIApplicationWillEnterForegroundNotification"
extern const char* const ApplicationDidBecomeActiveNotification;        // "UIApplicationDidBecomeActiveNotification"
extern const char* const ApplicationWillTerminateNotification;          // "UIApplicationWillTerminateNotification"
extern const char* const ApplicationDidReceiveMemoryWarningNotification; // "UIApplicationDidReceiveMemoryWarningNotification"
// The launch option key of the remote notification that launched the application.
extern const char* const ApplicationLaunchOptionsRemoteNotificationKey;  // "UIApplicationLaunchOptionsRemoteNotificationKey"

// The running application: its delegate, its state, the status bar and the hand-over of URLs to the
// desktop. One per process, used on the main thread.
class Application {
public:
    static Application& sharedApplication();

    // Moves to `state` through the steps between (active → background resigns active first;
    // background → active enters the foreground first). Each step calls the delegate, then posts its
    // notification. Moving to the current state does nothing.
    void setApplicationState(ApplicationState state);
    // Hands `url` to the desktop's default handler, or only logs it when the device's "openUrlMode"
    // is "log" (and always when no device is set up). False when no handler takes it.
    bool openURL(const Url& url);
    bool canOpenURL(const Url& url) const;
    // Calls the delegate's and the screens' memory-warning callbacks, then posts the notification.
    void didReceiveMemoryWarning();
    // Asks the installed registration hook; without one, the delegate hears of the failure on a
    // later turn of the main queue.
    void registerForRemoteNotifications();
    void unregisterForRemoteNotifications();
    // Tells the delegate and observers that the application ends, then ends the main loop (when
    // ApplicationMain runs it) or the process with `status`.
    void terminate(int status);

    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }
    ApplicationState applicationState() const { return m_state; }
    std::shared_ptr<Window> keyWindow() const { return m_keyWindow.lock(); }
    void setKeyWindow(const std::shared_ptr<Window>& window);

    StatusBarStyle statusBarStyle() const { return m_statusBarStyle; }
    void setStatusBarStyle(StatusBarStyle style, bool animated = false);
    bool isStatusBarHidden() const;
    void setStatusBarHidden(bool hidden);
    // (0, 0, screen width, status-bar height); the zero rectangle while the bar is hidden.
    Rect statusBarFrame() const;
    InterfaceOrientation statusBarOrientation() const { return m_statusBarOrientation; }
    // The simulated phone does not rotate; tests turn the status bar to check landscape layouts.
    void setStatusBarOrientation(InterfaceOrientation orientation) { m_statusBarOrientation = orientation; }
    bool isRegisteredForRemoteNotifications() const { return m_registeredForRemoteNotifications; }
    void setRegisteredForRemoteNotifications(bool registered) { m_registeredForRemoteNotifications = registered; }
    long applicationIconBadgeNumber() const { return m_badgeNumber; }
    void setApplicationIconBadgeNumber(long number) { m_badgeNumber = number; }

    // Whether screens decide the status bar's look (the Info.plist key
    // "UIViewControllerBasedStatusBarAppearance", true when absent) or the application does.
    static bool viewControllerBasedStatusBarAppearance();

    // Installed by platform/notifications: runs on `registerForRemoteNotifications`.
    static void setRemoteRegistrationHook(std::function<void(Application&)> hook);
    // Installed by ApplicationMain (and tests): what `terminate` does after the callbacks. The default
    // ends the process.
    static void setTerminationHandler(std::function<void(int status)> handler);

private:
    Application() = default;
    void step(ApplicationState to);

    std::shared_ptr<ApplicationDelegate> m_delegate;
    std::weak_ptr<Window> m_keyWindow;
    std::shared_ptr<Window> m_keyWindowOwner;
    ApplicationState m_state { ApplicationState::Inactive };
    StatusBarStyle m_statusBarStyle { StatusBarStyle::Default };
    InterfaceOrientation m_statusBarOrientation { InterfaceOrientation::Portrait };
    bool m_statusBarHidden { false };
    bool m_registeredForRemoteNotifications { false };
    bool m_terminating { false };
    long m_badgeNumber { 0 };
};

}
