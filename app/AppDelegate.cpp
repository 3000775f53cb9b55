/*
 * Collects the categories from the creation hooks, builds the delegate and tells each category
 * about it. The launch handler installs the main controller and brings the web content up to date
 * before the shell's own launch runs. Most remote-notification callbacks reach every category, but
 * a remote notification stops at the first category that takes it. The push bridge's requests go
 * to the first category that is a PushBridgeHost.
 */
#include "app/AppDelegate.h"

#include "app/CApplication.h"
#include "app/MainViewController.h"
#include "platform/foundation/Log.h"

namespace {

// Hooks are registered by static initializers, so the list is made on first use and never destroyed.
std::vector<std::pair<uint64_t, AppDelegate::CreationHook>>& creationHooks()
{
    static auto* hooks = new std::vector<std::pair<uint64_t, AppDelegate::CreationHook>>;
    return *hooks;
}

}

uint64_t AppDelegate::addCreationHook(CreationHook hook)
{
    // Ids start at 1 and only grow: the first hook gets 1, the second 2. An empty hook answers 0,
    // which matches no entry.
    static uint64_t lastId = 0;
    if (!hook)
        return 0;
    creationHooks().emplace_back(++lastId, std::move(hook));
    return lastId;
}

void AppDelegate::removeCreationHook(uint64_t id)
{
    // An unknown id, 0 included, erases nothing.
    std::erase_if(creationHooks(), [id](const auto& entry) { return entry.first == id; });
}

std::shared_ptr<AppDelegate> AppDelegate::create()
{
    std::vector<std::shared_ptr<AppDelegateCategory>> categories;
    // A copy: a hook may register or remove hooks while it runs.
    auto hooks = creationHooks();
    for (const auto& [id, hook] : hooks) {
        // A hook that answers null adds no category.
        if (auto category = hook())
            categories.push_back(std::move(category));
    }
    // Constructed only after every hook has run, so each category exists before the shell's
    // initializer.
    std::shared_ptr<AppDelegate> delegate(new AppDelegate);
    delegate->m_categories = std::move(categories);
    // Called after `m_categories` is filled, so a category that looks at the delegate's categories
    // sees the full list.
    for (const auto& category : delegate->m_categories)
        category->didCreateDelegate(delegate);
    return delegate;
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::didFinishLaunchingWithOptions(platform::Application& application, const nlohmann::json& options)
{
    setShellController(MainViewController::create());
    auto& installer = CApplication::sharedApplication();
    // Synchronous, so any copy of the web content is finished before the shell loads the start
    // page.
    installer.launch();
    if (const auto& failure = installer.installFailure()) {
        shellController()->setStartPageReplacement(kestrin::ShellViewController::messagePage("The app could not be installed",
            "Its web content could not be copied: " + *failure + ". It will be installed again at the next start."));
    }
    // Reached even after a failed install, with the message page in place of the start page.
    return kestrin::ShellAppDelegate::didFinishLaunchingWithOptions(application, options);
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(platform::Application& application, std::vector<uint8_t> token)
{
    for (const auto& category : m_categories)
        category->didRegisterForRemoteNotificationsWithDeviceToken(application, token);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(platform::Application& application, std::string error)
{
    for (const auto& category : m_categories)
        category->didFailToRegisterForRemoteNotificationsWithError(application, error);
}

void AppDelegate::didReceiveRemoteNotification(platform::Application& application, const nlohmann::json& userInfo,
    std::function<void(int)> completion)
{
    for (const auto& category : m_categories) {
        // The first category that answers true owns the completion; later categories never see
        // this notification.
        if (category->didReceiveRemoteNotification(application, userInfo, completion))
            return;
    }
    if (completion)
        completion(0);
}

void AppDelegate::didReceiveLocalNotification(platform::Application& application, const platform::LocalNotification& notification)
{
    for (const auto& category : m_categories)
        category->didReceiveLocalNotification(application, notification);
}

norvik::PushBridgeHost* AppDelegate::pushHost() const
{
    for (const auto& category : m_categories) {
        // Only the categories are searched, not the delegate itself, so a request is never passed
        // back to this delegate.
        if (auto* host = dynamic_cast<norvik::PushBridgeHost*>(category.get()))
            return host;
    }
    return nullptr;
}

void AppDelegate::startNorvikSDK()
{
    if (auto* host = pushHost())
        host->startNorvikSDK();
    else
        platform::Log::line("Push is not part of this build; startNorvikSDK ignored.");
}

void AppDelegate::registerForRemoteNotification()
{
    if (auto* host = pushHost())
        host->registerForRemoteNotification();
    else
        platform::Log::line("Push is not part of this build; registerForRemoteNotification ignored.");
}
