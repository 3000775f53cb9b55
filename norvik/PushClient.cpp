/*
 * Keeps one process-wide ClientState behind state(), and every PushClient class function reads or
 * writes it. registerWithDelegate installs a CenterForwarder as the notification centre's
 * delegate, which passes both centre callbacks to a weakly held PushClientDelegate. Both
 * registration paths then ask authorization for the kinds and register for remote notifications.
 * startWithConfig stores the configuration and counts a launch notification as reported, while
 * setDeviceToken and reportNotification record what the accessors return. reset detaches the
 * forwarder only if the centre still uses it, then replaces the whole state.
 */
#include "norvik/PushClient.h"

#include "platform/foundation/Log.h"
#include "platform/notifications/DeviceTokenStore.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/uikit/Application.h"

namespace norvik {

namespace {

// Stands between the notification centre and the client's delegate; the client owns it and the
// centre holds it weakly.
class CenterForwarder : public platform::UserNotificationCenterDelegate {
public:
    explicit CenterForwarder(std::weak_ptr<PushClientDelegate> delegate)
        : m_delegate(std::move(delegate))
    {
    }

    void willPresentNotification(platform::UserNotificationCenter& center, const platform::UserNotification& notification,
        std::function<void(int)> completion) override
    {
        // With the delegate gone, the completion is still called with 0 (no presentation options),
        // so the centre is never left waiting.
        if (auto delegate = m_delegate.lock())
            delegate->onWillPresent(center, notification, std::move(completion));
        else
            completion(0);
    }

    void didReceiveNotificationResponse(platform::UserNotificationCenter& center,
        std::shared_ptr<const platform::NotificationResponse> response, std::function<void()> completion) override
    {
        // The same rule applies here: without a delegate the response is simply acknowledged.
        if (auto delegate = m_delegate.lock())
            delegate->onResponse(center, std::move(response), std::move(completion));
        else
            completion();
    }

    // Weak, so the forwarder never keeps the application's delegate alive; PushClient::delegate()
    // locks it on demand.
    std::weak_ptr<PushClientDelegate> m_delegate;
};

// All client data lives in one struct so reset() can clear it with a single assignment.
struct ClientState {
    bool debugLog { false };
    bool started { false };
    std::optional<PushConfig> config;
    int kinds { 0 };
    std::vector<uint8_t> token;
    // Counts every reportNotification call, including the one startWithConfig makes for a launch
    // notification.
    size_t reported { 0 };
    nlohmann::json lastReported;
    // The owning reference. Each registerWithDelegate replaces it, which drops the previous
    // forwarder.
    std::shared_ptr<CenterForwarder> forwarder;
};

ClientState& state()
{
    // A function-local static, built on first use; the client is main-thread only, so no lock
    // guards it.
    static ClientState client;
    return client;
}

void logLine(const std::string& text)
{
    platform::Log::line("[Norvik] " + text);
}

void debugLine(const std::string& text)
{
    if (state().debugLog)
        logLine(text);
}

std::string compact(const nlohmann::json& value)
{
    // Indent -1 gives one line, and the replace handler substitutes invalid UTF-8 instead of
    // throwing, so logging odd payloads cannot throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void requestPermissionAndRegister(int kinds)
{
    // Stored before the answer arrives, so registeredKinds reports what was asked, whether
    // granted, denied or still pending.
    state().kinds = kinds;
    platform::UserNotificationCenter::currentNotificationCenter().requestAuthorization(kinds,
        [kinds](bool granted, const std::string& error) {
            if (!error.empty())
                logLine("permission request failed: " + error);
            else
                debugLine(std::string("permission for kinds ") + std::to_string(kinds) + (granted ? " granted" : " denied"));
        });
    // Runs at once, without waiting for the permission answer.
    platform::Application::sharedApplication().registerForRemoteNotifications();
}

}

void PushClient::enableDebugLog()
{
    state().debugLog = true;
    logLine("debug log enabled");
}

void PushClient::registerWithDelegate(const PushRegistration& registration, std::weak_ptr<PushClientDelegate> delegate)
{
    debugLine("register with delegate, kinds " + std::to_string(registration.kinds()));
    auto& client = state();
    // Stored in the state before being handed to the centre, so something owns the forwarder while
    // the centre points at it.
    client.forwarder = std::make_shared<CenterForwarder>(std::move(delegate));
    platform::UserNotificationCenter::currentNotificationCenter().setDelegate(client.forwarder);
    requestPermissionAndRegister(registration.kinds());
}

void PushClient::registerKinds(int kinds, const std::set<std::string>& categories)
{
    debugLine("register kinds " + std::to_string(kinds) + " with " + std::to_string(categories.size()) + " categories");
    requestPermissionAndRegister(kinds);
}

void PushClient::startWithConfig(const PushConfig& config, const nlohmann::json& launchOptions)
{
    auto& client = state();
    client.config = config;
    client.started = true;
    // The application key identifies the application to the push service; only its start is logged.
    std::string keyShown = config.appKey.size() > 4 ? config.appKey.substr(0, 4) + "..." : std::string(config.appKey.empty() ? "(none)" : "...");
    logLine("start: appKey " + keyShown + ", channel \"" + config.channel + "\", production "
        + (config.isProduction ? "yes" : "no") + ", IDFA " + (config.isIDFA ? "yes" : "no"));
    // A null value (a plain launch) is not an object, so the lookup is skipped.
    if (launchOptions.is_object()) {
        auto remote = launchOptions.find("UIApplicationLaunchOptionsRemoteNotificationKey");
        if (remote != launchOptions.end() && remote->is_object()) {
            debugLine("launched from a remote notification");
            // Goes through reportNotification so the count and the last notification include the
            // launch one.
            reportNotification(*remote);
        }
    }
}

void PushClient::setDeviceToken(const std::vector<uint8_t>& token)
{
    state().token = token;
    debugLine("device token " + platform::DeviceTokenStore::hex(token));
}

void PushClient::reportNotification(const nlohmann::json& userInfo)
{
    auto& client = state();
    client.reported++;
    // Only the latest notification is kept; each call overwrites the previous one.
    client.lastReported = userInfo;
    // The notification is written out only when the debug log will show it.
    if (client.debugLog)
        logLine("notification " + compact(userInfo));
}

bool PushClient::isDebugLogEnabled() { return state().debugLog; }
bool PushClient::isStarted() { return state().started; }
std::optional<PushConfig> PushClient::config() { return state().config; }
int PushClient::registeredKinds() { return state().kinds; }
std::string PushClient::deviceTokenText() { return platform::DeviceTokenStore::hex(state().token); }
size_t PushClient::reportedCount() { return state().reported; }
nlohmann::json PushClient::lastReportedNotification() { return state().lastReported; }

std::shared_ptr<PushClientDelegate> PushClient::delegate()
{
    auto& forwarder = state().forwarder;
    // Null when no delegate was ever registered or when the registered delegate has since been
    // destroyed.
    return forwarder ? forwarder->m_delegate.lock() : nullptr;
}

void PushClient::reset()
{
    auto& center = platform::UserNotificationCenter::currentNotificationCenter();
    // Only clears the centre's delegate if it is still this forwarder, so a delegate set elsewhere
    // stays.
    if (state().forwarder && center.delegate() == state().forwarder)
        center.setDelegate({});
    // Runs after the centre lets go, so the forwarder is destroyed here together with the rest of
    // the state.
    state() = ClientState {};
}

}
