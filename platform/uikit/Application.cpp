/*
 * Defines the process-wide application object. It tracks the lifecycle state and routes every move
 * between active and background through inactive, telling the delegate before posting each
 * notification. It opens URLs through gio or only logs them, depending on the simulated device's
 * settings. It also forwards memory warnings, remote-notification registration, termination and
 * status-bar changes. Installed hooks replace the default behaviour for registration and
 * termination.
 */
#include "platform/uikit/Application.h"

#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/MainQueue.h"
#include "platform/uikit/Window.h"

#include <cstdlib>
#include <gio/gio.h>

namespace platform {

const char* const ApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
const char* const ApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char* const ApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char* const ApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
const char* const ApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char* const ApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
const char* const ApplicationDidReceiveMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";
const char* const ApplicationLaunchOptionsRemoteNotificationKey = "UIApplicationLaunchOptionsRemoteNotificationKey";

// Function-local statics that stay empty until a setter fills them; while empty, the default
// behaviour runs.
static std::function<void(Application&)>& registrationHook()
{
    static std::function<void(Application&)> hook;
    return hook;
}

static std::function<void(int)>& terminationHandler()
{
    static std::function<void(int)> handler;
    return handler;
}

const char* applicationStateName(ApplicationState state)
{
    switch (state) {
    case ApplicationState::Active:
        return "active";
    case ApplicationState::Inactive:
        return "inactive";
    case ApplicationState::Background:
        return "background";
    }
    // Reached only for values outside the enumerators.
    return "active";
}

// Only exact lowercase names match; anything else gives nullopt.
std::optional<ApplicationState> applicationStateNamed(std::string_view name)
{
    if (name == "active")
        return ApplicationState::Active;
    if (name == "inactive")
        return ApplicationState::Inactive;
    if (name == "background")
        return ApplicationState::Background;
    return std::nullopt;
}

Application& Application::sharedApplication()
{
    // Created on first use and shared by every caller.
    static Application application;
    return application;
}

void Application::setRemoteRegistrationHook(std::function<void(Application&)> hook)
{
    registrationHook() = std::move(hook);
}

void Application::setTerminationHandler(std::function<void(int)> handler)
{
    terminationHandler() = std::move(handler);
}

bool Application::viewControllerBasedStatusBarAppearance()
{
    auto bundle = Bundle::mainBundle();
    if (!bundle)
        return true;
    auto value = bundle->objectForInfoDictionaryKey("UIViewControllerBasedStatusBarAppearance");
    // A missing or non-boolean value counts as true; only an explicit false gives false.
    return !value.is_boolean() || value.get<bool>();
}

void Application::step(ApplicationState to)
{
    // The delegate hears of each step first, then the observers.
    auto delegate = m_delegate;
    auto& center = NotificationCenter::defaultCenter();
    switch (to) {
    case ApplicationState::Inactive:
        // Entering inactive from active is a resignation; entering it from background is a return
        // to the foreground. The state changes only after the callbacks, so during them it still
        // reads the old state.
        if (m_state == ApplicationState::Active) {
            if (delegate)
                delegate->willResignActive(*this);
            center.post(ApplicationWillResignActiveNotification, this);
        } else {
            if (delegate)
                delegate->willEnterForeground(*this);
            center.post(ApplicationWillEnterForegroundNotification, this);
        }
        m_state = ApplicationState::Inactive;
        break;
    case ApplicationState::Background:
        // Unlike the inactive step, the state is updated before the delegate and observers are
        // told.
        m_state = ApplicationState::Background;
        if (delegate)
            delegate->didEnterBackground(*this);
        center.post(ApplicationDidEnterBackgroundNotification, this);
        break;
    case ApplicationState::Active:
        m_state = ApplicationState::Active;
        if (delegate)
            delegate->didBecomeActive(*this);
        center.post(ApplicationDidBecomeActiveNotification, this);
        break;
    }
}

void Application::setApplicationState(ApplicationState state)
{
    // Asking for the current state does nothing.
    if (state == m_state)
        return;
    // Active and background are never next to each other: the way between passes inactive.
    if (state == ApplicationState::Background && m_state == ApplicationState::Active)
        step(ApplicationState::Inactive);
    else if (state == ApplicationState::Active && m_state == ApplicationState::Background)
        step(ApplicationState::Inactive);
    // For example, Active to Background first steps to Inactive (WillResignActive) and then to
    // Background (DidEnterBackground). Inactive to either state is a single step.
    step(state);
}

static std::string openUrlMode()
{
    // Falls back to "log" when no simulated device exists.
    auto device = DeviceFolder::current();
    // Without a simulated device nothing may reach the desktop: tests run this way.
    return device ? device->settings().openUrlMode() : std::string("log");
}

bool Application::openURL(const Url& url)
{
    // In log mode, opening only writes a log line and reports success.
    if (openUrlMode() == "log") {
        Log::line("Open URL: " + url.absoluteString());
        return true;
    }
    GError* error = nullptr;
    // Hands the URL to the desktop's default handler; a GError, if one is set, is freed after
    // logging.
    if (!g_app_info_launch_default_for_uri(url.absoluteString().c_str(), nullptr, &error)) {
        Log::line("Cannot open URL " + url.absoluteString() + ": " + (error ? error->message : "no handler"));
        if (error)
            g_error_free(error);
        return false;
    }
    return true;
}

bool Application::canOpenURL(const Url& url) const
{
    // In log mode, every URL counts as openable.
    if (openUrlMode() == "log")
        return true;
    // Only the scheme is checked; the app-info reference is released right away.
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(url.scheme().c_str());
    if (!info)
        return false;
    g_object_unref(info);
    return true;
}

static void warnControllers(const std::shared_ptr<ViewController>& vc)
{
    vc->didReceiveMemoryWarning();
    // Iterates over a copy of the child list, so a controller that changes its children during the
    // warning does not disturb the loop. Parents are warned before their children.
    for (auto& child : std::vector(vc->childViewControllers()))
        warnControllers(child);
}

void Application::didReceiveMemoryWarning()
{
    // The order is delegate, then the controllers of the key window's presentation stack, then the
    // notification.
    if (auto delegate = m_delegate)
        delegate->didReceiveMemoryWarning(*this);
    if (auto window = keyWindow()) {
        for (auto& vc : window->presentationStack())
            warnControllers(vc);
    }
    NotificationCenter::defaultCenter().post(ApplicationDidReceiveMemoryWarningNotification, this);
}

void Application::registerForRemoteNotifications()
{
    // An installed hook replaces the default. Without one, the failure is reported on a later
    // main-queue turn rather than during this call, to whatever delegate is set at that point.
    if (auto& hook = registrationHook()) {
        hook(*this);
        return;
    }
    MainQueue::defer([] {
        auto& app = sharedApplication();
        if (auto delegate = app.delegate())
            delegate->didFailToRegisterForRemoteNotificationsWithError(app, "remote notifications are not available on this device");
    });
}

void Application::unregisterForRemoteNotifications()
{
    // Only clears the flag.
    m_registeredForRemoteNotifications = false;
}

void Application::terminate(int status)
{
    // Stops a terminate called from the delegate or observers from running the sequence twice.
    if (m_terminating)
        return;
    m_terminating = true;
    if (auto delegate = m_delegate)
        delegate->willTerminate(*this);
    NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification, this);
    if (auto& handler = terminationHandler()) {
        // With a handler installed, the process goes on, and the flag is reset so a later
        // terminate runs the whole sequence again.
        handler(status);
        m_terminating = false;
        return;
    }
    // std::exit runs atexit handlers and destroys static objects before the process ends.
    std::exit(status);
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window)
{
    m_keyWindow = window;
    // Both members are set to the same window.
    m_keyWindowOwner = window;
}

// The animation flag is ignored; the style takes effect when the key window next refreshes.
void Application::setStatusBarStyle(StatusBarStyle style, bool)
{
    m_statusBarStyle = style;
    // treeChanged is the window's signal to pick up the new status-bar setting.
    if (auto window = keyWindow())
        window->treeChanged();
}

bool Application::isStatusBarHidden() const
{
    return m_statusBarHidden;
}

void Application::setStatusBarHidden(bool hidden)
{
    m_statusBarHidden = hidden;
    if (auto window = keyWindow())
        window->treeChanged();
}

Rect Application::statusBarFrame() const
{
    auto window = keyWindow();
    // An empty rect when either the application or the key window hides the status bar.
    if (m_statusBarHidden || (window && window->statusBarHidden()))
        return {};
    auto device = DeviceFolder::current();
    // Without a simulated device, the frame defaults to 375 by 20.
    double width = device ? device->settings().screenWidth() : 375;
    double height = device ? device->settings().statusBarHeight() : 20;
    return { 0, 0, width, height };
}

}
