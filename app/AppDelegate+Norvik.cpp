/*
 * Builds the push category and routes the application delegate's notification callbacks and the
 * push bridge's requests to one NorvikGlue. `create` makes the category, then the glue with a weak
 * pointer back to the category as its push client delegate, then a did-finish-launching observer
 * that also holds the category weakly. On its first notification the observer unregisters itself
 * and hands the launch user info to the glue. Most other callbacks are passed to the glue
 * unchanged; a registration failure is only logged.
 */
#include "app/AppDelegate+Norvik.h"

#include "platform/foundation/Log.h"
#include "platform/notifications/PushService.h"
#include "platform/uikit/Application.h"

std::shared_ptr<AppDelegateNorvik> AppDelegateNorvik::create(std::shared_ptr<PushGlueParties> parties)
{
    // Plain `new` because the constructor is private, so `std::make_shared` cannot reach it.
    std::shared_ptr<AppDelegateNorvik> category(new AppDelegateNorvik(std::move(parties)));
    // The glue is made only once the shared pointer owns the category, since a weak pointer needs
    // an owner; weak, so the category and the glue do not keep each other alive.
    category->m_glue = NorvikGlue::create(category->m_parties, std::weak_ptr<norvik::PushClientDelegate>(category));
    std::weak_ptr<AppDelegateNorvik> weak = category;
    category->m_launchObserver = platform::NotificationCenter::defaultCenter().addObserver(
        platform::ApplicationDidFinishLaunchingNotification, nullptr, [weak](const platform::Notification& notification) {
            // A category that is already destroyed fails to lock, and the notification is ignored.
            if (auto self = weak.lock())
                self->applicationDidLaunch(notification);
        });
    return category;
}

AppDelegateNorvik::AppDelegateNorvik(std::shared_ptr<PushGlueParties> parties)
    : m_parties(std::move(parties))
{
}

AppDelegateNorvik::~AppDelegateNorvik()
{
    // A token of 0 means the observer was never added or `applicationDidLaunch` has already
    // removed it.
    if (m_launchObserver)
        platform::NotificationCenter::defaultCenter().removeObserver(m_launchObserver);
}

AppDelegate::CreationHook AppDelegateNorvik::creationHook()
{
    return [] {
        platform::PushService::install();
        return std::static_pointer_cast<AppDelegateCategory>(create(PushGlueParties::real()));
    };
}

void AppDelegateNorvik::applicationDidLaunch(const platform::Notification& notification)
{
    // The launch happens once; a second did-finish-launching notification would start push twice.
    platform::NotificationCenter::defaultCenter().removeObserver(m_launchObserver);
    // Cleared so that the destructor does not remove the same observer a second time.
    m_launchObserver = 0;
    m_glue->applicationDidLaunch(notification.userInfo);
}

void AppDelegateNorvik::startNorvikSDK()
{
    m_glue->startNorvikSDK();
}

void AppDelegateNorvik::registerForRemoteNotification()
{
    m_glue->registerForRemoteNotification();
}

void AppDelegateNorvik::didRegisterForRemoteNotificationsWithDeviceToken(platform::Application&, const std::vector<uint8_t>& token)
{
    m_glue->didRegisterForRemoteNotificationsWithDeviceToken(token);
}

void AppDelegateNorvik::didFailToRegisterForRemoteNotificationsWithError(platform::Application&, const std::string& error)
{
    // Only logged; the glue is not told of the failure.
    platform::Log::line("Remote notification registration failed: " + error);
}

bool AppDelegateNorvik::didReceiveRemoteNotification(platform::Application&, const nlohmann::json& userInfo, std::function<void(int)>& completion)
{
    m_glue->didReceiveRemoteNotification(userInfo, completion);
    // Always true, so the delegate offers the notification to no later category, and calling
    // `completion` is left to the glue.
    return true;
}

void AppDelegateNorvik::didReceiveLocalNotification(platform::Application&, const platform::LocalNotification& notification)
{
    m_glue->didReceiveLocalNotification(notification.userInfo);
}

void AppDelegateNorvik::onWillPresent(platform::UserNotificationCenter&, const platform::UserNotification& notification,
    std::function<void(int)> completion)
{
    m_glue->onWillPresent(notification, completion);
}

void AppDelegateNorvik::onResponse(platform::UserNotificationCenter&, std::shared_ptr<const platform::NotificationResponse> response,
    std::function<void()> completion)
{
    // Without a response the glue is skipped, but a completion that is set still runs.
    if (response)
        m_glue->onResponse(*response, completion);
    else if (completion)
        completion();
}
