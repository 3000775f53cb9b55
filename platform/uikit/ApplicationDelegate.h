#pragma once

#include "platform/foundation/Url.h"
#include "platform/uikit/InterfaceOrientation.h"
#include "platform/uikit/LocalNotification.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace platform {

class Application;
class Window;

// The application's delegate: told of the launch, state changes, URLs, memory warnings and remote
// notifications. Every callback has a default that does nothing.
class ApplicationDelegate : public std::enable_shared_from_this<ApplicationDelegate> {
public:
    virtual ~ApplicationDelegate() = default;

    virtual bool didFinishLaunchingWithOptions(Application&, const nlohmann::json& /*options*/) { return true; }
    virtual bool openURL(Application&, const Url&, const nlohmann::json& /*options*/) { return false; }
    virtual void didReceiveMemoryWarning(Application&) { }
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(Application&, std::vector<uint8_t> /*token*/) { }
    virtual void didFailToRegisterForRemoteNotificationsWithError(Application&, std::string /*error*/) { }
    // The default calls the completion with 0 (no data), so the sender is never left waiting.
    virtual void didReceiveRemoteNotification(Application&, const nlohmann::json& /*userInfo*/, std::function<void(int)> completion)
    {
        if (completion)
            completion(0);
    }
    virtual void didReceiveLocalNotification(Application&, const LocalNotification&) { }
    virtual uint32_t supportedInterfaceOrientationsForWindow(Application&, Window*) { return InterfaceOrientationMaskAllButUpsideDown; }

    virtual void willResignActive(Application&) { }
    virtual void didEnterBackground(Application&) { }
    virtual void willEnterForeground(Application&) { }
    virtual void didBecomeActive(Application&) { }
    virtual void willTerminate(Application&) { }

    virtual std::shared_ptr<Window> window() const { return m_window; }
    virtual void setWindow(std::shared_ptr<Window> window) { m_window = std::move(window); }

private:
    std::shared_ptr<Window> m_window;
};

}
