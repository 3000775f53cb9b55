/*
 * Drives a real AppDelegate through its creation hook, so that the push category is attached with
 * a FakePushGlueParties, then follows that category from launch to response. The launch
 * notification is posted twice to show that push starts only once. After that, the bridge-host
 * requests, the token and remote notification callbacks, and the notification centre's
 * presentation and response callbacks are each routed to the glue, and the fake's log and events
 * record the outcome.
 */
#include "FakePushGlueParties.h"

#include "app/AppDelegate+Norvik.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/notifications/TextInputNotificationResponse.h"
#include "platform/notifications/UserNotificationCenter.h"
#include "platform/uikit/Application.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// The push category on a real application delegate, speaking to a fake push client and bridge.
TEST(NorvikCategory, HookedDelegateStartsPushOnceAfterLaunchAndServesEveryCallback)
{
    auto parties = std::make_shared<FakePushGlueParties>();
    std::shared_ptr<AppDelegateNorvik> category;
    // The hook returns the category it builds, so the test keeps its own pointer to compare with
    // what the delegate holds.
    auto hook = AppDelegate::addCreationHook([&] {
        category = AppDelegateNorvik::create(parties);
        return category;
    });
    auto delegate = AppDelegate::create();
    // Removed straight after creation, so the hook attaches no category to delegates made later by
    // other tests.
    AppDelegate::removeCreationHook(hook);
    ASSERT_EQ(delegate->category<AppDelegateNorvik>(), category);
    EXPECT_TRUE(parties->calls.empty()) << "nothing starts before the launch has finished";

    auto& application = platform::Application::sharedApplication();
    json options = { { NorvikGlue::RemoteNotificationLaunchKey, { { "aps", json::object() }, { "id", 1 } } } };
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationDidFinishLaunchingNotification, &application, options);
    // Posted a second time on purpose: the expected log holds one start, so the repeated launch
    // notification must be ignored.
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationDidFinishLaunchingNotification, &application, options);
    EXPECT_EQ(parties->calls, (std::vector<std::string> { "enableDebugLog", "registerWithDelegate 7", "startClient" }));
    EXPECT_EQ(category->glue()->launchOptions(), options);
    EXPECT_EQ(parties->registeredDelegate.lock(), category) << "the category is the push client's delegate";

    parties->calls.clear();
    norvik::PushBridgeHost& host = *delegate;
    // startNorvikSDK logs a registration and a start. registerForRemoteNotification then logs a
    // second registration on the fake's version 12.0, which is why registerWithDelegate appears
    // twice below.
    host.startNorvikSDK();
    host.registerForRemoteNotification();
    delegate->didRegisterForRemoteNotificationsWithDeviceToken(application, std::vector<uint8_t>(32, 1));
    int fetchResult = -1;
    // State 2 makes the glue fire backgroundNotification for the remote notification that follows.
    parties->state = 2;
    delegate->didReceiveRemoteNotification(application, { { "aps", json::object() } }, [&](int value) { fetchResult = value; });
    EXPECT_EQ(parties->calls, (std::vector<std::string> { "registerWithDelegate 7", "startClient", "registerWithDelegate 7",
                                  "setDeviceToken", "reportNotification", "fireEvent backgroundNotification" }));
    EXPECT_EQ(fetchResult, 0);

    auto& centre = platform::UserNotificationCenter::currentNotificationCenter();
    platform::UserNotification notification;
    notification.request.content.userInfo = { { "aps", json::object() }, { "id", 2 } };
    int presentation = -1;
    category->onWillPresent(centre, notification, [&](int value) { presentation = value; });
    bool responded = false;
    category->onResponse(centre, std::make_shared<platform::TextInputNotificationResponse>(notification, "reply", "Yes"), [&] { responded = true; });
    EXPECT_EQ(presentation, 7);
    EXPECT_TRUE(responded);
    // Three events in order: backgroundNotification from the remote notification,
    // receiveNotification from the presentation, and openNotification from the typed reply, which
    // carries its text under userText.
    ASSERT_EQ(parties->events.size(), 3u);
    EXPECT_EQ(parties->events[2].name, "openNotification");
    EXPECT_EQ(parties->events[2].data["userText"], "Yes");
}

}
