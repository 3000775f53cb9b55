/*
 * Turns the application delegate's launch and notification callbacks into push client calls and
 * page events, all through the parties object. applicationDidLaunch arms one repeating timer for
 * each notification that caused the launch, keeps the launch options, and starts the SDK unless
 * the NorvikConfig "Delay" entry is set. startNorvikSDK registers for notifications and then
 * starts the client with the kept options. Each notification handler ends in fire, which turns the
 * data into JSON text for the page bridge. The live launch timers sit in m_launchTimers; a timer
 * removes itself once it fires, and the destructor invalidates any that remain.
 */
#include "app/NorvikGlue.h"

#include "norvik/PushBridgePlugin.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SystemVersion.h"
#include "platform/notifications/TextInputNotificationResponse.h"
#include "platform/runloop/Timer.h"

#include <algorithm>

namespace {

// A notification's user info as a fresh dictionary; anything else than a dictionary gives an empty one.
nlohmann::json dictionaryCopy(const nlohmann::json& userInfo)
{
    return userInfo.is_object() ? userInfo : nlohmann::json::object();
}

// Maps the parties' application state to an event name. With the header's mapping, active gives 0
// and "receiveNotification", inactive gives 1 and "openNotification", and background gives 2 and
// "backgroundNotification". Any other value gives null, so didReceiveRemoteNotification fires
// nothing but still reports the notification and completes.
const char* eventForState(int state)
{
    switch (state) {
    case 0:
        return "receiveNotification";
    case 1:
        return "openNotification";
    case 2:
        return "backgroundNotification";
    default:
        return nullptr;
    }
}

}

std::shared_ptr<NorvikGlue> NorvikGlue::create(std::shared_ptr<PushGlueParties> parties, std::weak_ptr<norvik::PushClientDelegate> delegate)
{
    // The constructor is private, so make_shared cannot reach it. The glue must be owned by a
    // shared_ptr so that weak_from_this in startLaunchEventTimer yields a usable weak pointer.
    return std::shared_ptr<NorvikGlue>(new NorvikGlue(std::move(parties), std::move(delegate)));
}

NorvikGlue::NorvikGlue(std::shared_ptr<PushGlueParties> parties, std::weak_ptr<norvik::PushClientDelegate> delegate)
    : m_parties(std::move(parties))
    , m_delegate(std::move(delegate))
{
}

NorvikGlue::~NorvikGlue()
{
    // Timers that have not fired yet are repeating, so they are stopped here rather than left to
    // tick against a glue that no longer exists.
    for (auto& timer : m_launchTimers)
        timer->invalidate();
}

void NorvikGlue::applicationDidLaunch(const nlohmann::json& launchOptions)
{
    if (launchOptions.is_object()) {
        auto remote = launchOptions.find(RemoteNotificationLaunchKey);
        // An empty or non-dictionary payload arms no timer, so the page never gets an open event
        // without data. The remote payload is the dictionary itself.
        if (remote != launchOptions.end() && remote->is_object() && !remote->empty())
            startLaunchEventTimer(*remote);
        // For a local notification, the user info sits one level down, under "userInfo".
        auto local = launchOptions.find(LocalNotificationLaunchKey);
        if (local != launchOptions.end() && local->is_object()) {
            auto userInfo = local->find("userInfo");
            if (userInfo != local->end() && userInfo->is_object() && !userInfo->empty())
                startLaunchEventTimer(*userInfo);
        }
    }
    // The debug log is switched on at every launch, before the client can start.
    m_parties->enableDebugLog();

    bool delay = false;
    auto config = m_parties->norvikConfig();
    if (config.is_object()) {
        // A true Delay skips startNorvikSDK here and leaves the start to a later call. For
        // example, Delay = 1 gives true, Delay = 0 gives false, and a string value counts as
        // absent, so the SDK starts now.
        auto found = config.find("Delay");
        // A property-list integer serves as a boolean too; any other kind counts as absent.
        if (found != config.end() && found->is_boolean())
            delay = found->get<bool>();
        else if (found != config.end() && found->is_number())
            delay = found->get<double>() != 0;
    }
    // A null option set is kept as nullopt, which startNorvikSDK turns back into null for
    // startClient.
    m_launchOptions = launchOptions.is_null() ? std::nullopt : std::optional<nlohmann::json>(launchOptions);
    if (!delay)
        startNorvikSDK();
}

// The timer has no bound: a page may call the bridge for the first time long after launching (for
// instance after the user signed in), and the launch notification must still reach it then. A tick
// that finds no bridge only tests a pointer.
void NorvikGlue::startLaunchEventTimer(nlohmann::json userInfo)
{
    // The timer repeats every LaunchEventInterval and holds the glue only weakly, so a pending
    // launch event does not keep the glue alive.
    auto timer = platform::Timer::scheduleWeak<NorvikGlue>(LaunchEventInterval, true, weak_from_this(),
        [userInfo = std::move(userInfo)](NorvikGlue& glue, platform::Timer& timer) {
            if (!glue.m_parties->hasSharedBridge())
                return;
            // Invalidating first ends the repetition before the event goes out. The entry is then
            // found by address, because the callback receives only a reference to its timer.
            timer.invalidate();
            glue.fire("openNotification", userInfo);
            std::erase_if(glue.m_launchTimers, [&](const auto& held) { return held.get() == &timer; });
        });
    m_launchTimers.push_back(std::move(timer));
}

size_t NorvikGlue::pendingLaunchEvents() const
{
    // Fired timers are erased and the destructor invalidates the rest, so counting the valid ones
    // gives the launch events still waiting for a bridge.
    return std::count_if(m_launchTimers.begin(), m_launchTimers.end(), [](const auto& timer) { return timer->isValid(); });
}

void NorvikGlue::startNorvikSDK()
{
    registerForRemoteNotification();
    m_parties->startClient(m_launchOptions.value_or(nullptr));
}

void NorvikGlue::registerForRemoteNotification()
{
    // Only the leading number of the version string counts. "10.3" gives 10 and takes the delegate
    // path, while "9.3" gives 9 and takes registerKinds with no categories.
    if (platform::SystemVersion::leadingNumber(m_parties->systemVersion()) >= 10.0) {
        norvik::PushRegistration registration;
        registration.setKinds(AllKinds);
        m_parties->registerWithDelegate(registration, m_delegate);
    } else {
        m_parties->registerKinds(AllKinds, {});
    }
}

void NorvikGlue::didRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& token)
{
    m_parties->setDeviceToken(token);
}

void NorvikGlue::didReceiveRemoteNotification(const nlohmann::json& userInfo, const std::function<void(int)>& completion)
{
    // The push client hears of every remote notification, whatever the application state.
    m_parties->reportNotification(userInfo);
    if (const char* event = eventForState(m_parties->applicationState()))
        fire(event, userInfo);
    if (completion)
        completion(NewDataFetchResult);
}

void NorvikGlue::onWillPresent(const platform::UserNotification& notification, const std::function<void(int)>& completion)
{
    // A notification arriving in the foreground always becomes "receiveNotification", and
    // completion receives AllKinds as the presentation options.
    fire("receiveNotification", dictionaryCopy(notification.request.content.userInfo));
    if (completion)
        completion(AllKinds);
}

void NorvikGlue::onResponse(const platform::NotificationResponse& response, const std::function<void()>& completion)
{
    auto data = dictionaryCopy(response.notification().request.content.userInfo);
    // Only a text-input response adds "userText". Both added keys overwrite any user-info entry
    // with the same name.
    if (auto* textInput = dynamic_cast<const platform::TextInputNotificationResponse*>(&response))
        data["userText"] = textInput->userText();
    data["actionIdentifier"] = response.actionIdentifier();
    fire("openNotification", data);
    if (completion)
        completion();
}

void NorvikGlue::didReceiveLocalNotification(const nlohmann::json& userInfo)
{
    // The glue itself is the posted notification's object; nothing is fired into the page from
    // here.
    platform::NotificationCenter::defaultCenter().post(LocalNotificationName, this, nullptr, userInfo);
}

void NorvikGlue::fire(const std::string& name, const nlohmann::json& data)
{
    // The data is serialised to JSON text by PushBridgePlugin::toJsonText before it is handed to
    // the bridge.
    m_parties->fireEvent(name, norvik::PushBridgePlugin::toJsonText(data));
}
