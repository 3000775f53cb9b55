#pragma once

#include "app/AppDelegateCategory.h"
#include "kestrin/ShellAppDelegate.h"
#include "norvik/PushBridgeHost.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The application delegate. Its launch handler puts the main view controller in place, brings the
// installed web content up to date, and then lets the shell show the window and load the start page.
//
// Other parts hook its creation with a static registration (`addCreationHook`), made before `main`
// runs: `create` runs every hook first, then the shell's initializer (the constructor). A hook may
// answer a category, which receives the delegate's remote-notification callbacks and may serve the
// push bridge's requests.
class AppDelegate : public kestrin::ShellAppDelegate, public norvik::PushBridgeHost {
public:
    using CreationHook = std::function<std::shared_ptr<AppDelegateCategory>()>;

    // Registers a step of every later delegate creation, run in registration order before the
    // delegate is constructed. Call it from a static initializer or on the main thread. The answer
    // identifies the hook for `removeCreationHook`.
    static uint64_t addCreationHook(CreationHook hook);
    static void removeCreationHook(uint64_t id);
    static std::shared_ptr<AppDelegate> create();
    ~AppDelegate() override;

    bool didFinishLaunchingWithOptions(platform::Application& application, const nlohmann::json& options) override;
    void didRegisterForRemoteNotificationsWithDeviceToken(platform::Application& application, std::vector<uint8_t> token) override;
    void didFailToRegisterForRemoteNotificationsWithError(platform::Application& application, std::string error) override;
    void didReceiveRemoteNotification(platform::Application& application, const nlohmann::json& userInfo,
        std::function<void(int)> completion) override;
    void didReceiveLocalNotification(platform::Application& application, const platform::LocalNotification& notification) override;

    // The push bridge's requests, served by the first category that is a PushBridgeHost; logged and
    // ignored when the build has none.
    void startNorvikSDK() override;
    void registerForRemoteNotification() override;

    const std::vector<std::shared_ptr<AppDelegateCategory>>& categories() const { return m_categories; }
    template<typename T>
    std::shared_ptr<T> category() const
    {
        for (const auto& category : m_categories) {
            if (auto match = std::dynamic_pointer_cast<T>(category))
                return match;
        }
        return nullptr;
    }

private:
    AppDelegate() = default;
    norvik::PushBridgeHost* pushHost() const;

    std::vector<std::shared_ptr<AppDelegateCategory>> m_categories;
};
