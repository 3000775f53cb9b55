/*
 * Unit tests of NorvikGlue against FakePushGlueParties, with a fresh fixture and a stub push
 * client delegate for each test. At launch, the glue enables debug logging, then registers and
 * starts unless the Delay setting holds it back. Registration picks its call from the system
 * version. Remote notifications are reported, then fired under an event name chosen by the
 * application state, while presentations and taps fire without reporting. Notifications found in
 * the launch options wait on a repeating timer until a bridge exists; the timed cases pump the
 * main loop so that timer can tick.
 */
#include "FakePushGlueParties.h"

#include "app/NorvikGlue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/notifications/TextInputNotificationResponse.h"
#include "tests/support/LoopPump.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Empty stub: the tests only check that the glue hands this same object on as the registered
// delegate.
class PushClientDelegateStub : public norvik::PushClientDelegate { };

struct GlueFixture : ::testing::Test {
    std::shared_ptr<FakePushGlueParties> parties = std::make_shared<FakePushGlueParties>();
    std::shared_ptr<PushClientDelegateStub> delegate = std::make_shared<PushClientDelegateStub>();
    // Built per test, so each test starts with an empty call log and a glue that has not launched.
    std::shared_ptr<NorvikGlue> glue = NorvikGlue::create(parties, delegate);

    // Wraps userInfo in a notification with a fixed identifier, the shape the presentation and
    // response handlers take.
    static platform::UserNotification notificationWith(json userInfo)
    {
        platform::UserNotification notification;
        notification.request.identifier = "n1";
        notification.request.content.userInfo = std::move(userInfo);
        return notification;
    }
};

// Shared payload with an aps entry and an extra field, so tests can check that both reach the page
// untouched.
const json payload = { { "aps", { { "alert", "Hello" } } }, { "orderId", 42 } };

TEST_F(GlueFixture, PlainLaunchEnablesDebugLogRegistersAndStartsWithoutLaunchOptions)
{
    // Null launch options queue no launch event and give the client null options to start with.
    glue->applicationDidLaunch(nullptr);

    EXPECT_EQ(parties->calls, (std::vector<std::string> { "enableDebugLog", "registerWithDelegate 7", "startClient" }));
    ASSERT_EQ(parties->startOptions.size(), 1u);
    EXPECT_TRUE(parties->startOptions[0].is_null());
    EXPECT_FALSE(glue->launchOptions().has_value());
    EXPECT_EQ(glue->pendingLaunchEvents(), 0u);
    // The fake starts at 99, so 0 here shows the registration passed an empty category set.
    EXPECT_EQ(parties->registeredCategories, 0u);
    EXPECT_EQ(parties->registeredDelegate.lock(), delegate);
}

TEST_F(GlueFixture, DelaySettingDecidesWhetherPushStartsAtLaunch)
{
    struct Case {
        json config;
        bool starts;
    };
    const Case cases[] = {
        { nullptr, true },                          // no NorvikConfig list
        { json::object(), true },                   // no Delay key
        { { { "Delay", false } }, true },
        { { { "Delay", true } }, false },
        { { { "Delay", "yes" } }, true },           // not a boolean: counts as absent
        { { { "Delay", 1 } }, false },              // a property-list integer
        { { { "Delay", 0 } }, true },
    };
    for (const auto& c : cases) {
        // A fresh fake and glue for each case, so each call log holds exactly one launch.
        auto fake = std::make_shared<FakePushGlueParties>();
        fake->config = c.config;
        auto subject = NorvikGlue::create(fake, delegate);
        subject->applicationDidLaunch(nullptr);
        bool started = std::find(fake->calls.begin(), fake->calls.end(), "startClient") != fake->calls.end();
        bool registered = std::find(fake->calls.begin(), fake->calls.end(), "registerWithDelegate 7") != fake->calls.end();
        // Registration and start go together, with both or neither happening, while debug logging
        // is enabled first in every case.
        EXPECT_EQ(started, c.starts) << c.config.dump();
        EXPECT_EQ(registered, c.starts) << c.config.dump();
        EXPECT_EQ(fake->calls.front(), "enableDebugLog") << c.config.dump();
    }
}

TEST_F(GlueFixture, DelayedStartByThePageStillReceivesTheLaunchOptions)
{
    // With Delay true, the launch only records the options, and the page's later startNorvikSDK
    // call starts the client.
    parties->config = { { "Delay", true } };
    json options = { { NorvikGlue::RemoteNotificationLaunchKey, payload } };
    glue->applicationDidLaunch(options);
    EXPECT_TRUE(parties->startOptions.empty());

    glue->startNorvikSDK();
    glue->startNorvikSDK(); // every request starts again: the glue keeps no flag
    ASSERT_EQ(parties->startOptions.size(), 2u);
    // Both starts pass the options kept from the launch, not an empty value.
    EXPECT_EQ(parties->startOptions[0], options);
    EXPECT_EQ(parties->startOptions[1], options);
    // Each start registers again, so two starts give two registrations.
    EXPECT_EQ(std::count(parties->calls.begin(), parties->calls.end(), "registerWithDelegate 7"), 2);
}

TEST_F(GlueFixture, RegistrationFollowsTheLeadingNumberOfTheSystemVersion)
{
    // Only the number before the first dot counts: 9.9.9 stays on registerKinds, while 10 and
    // 10.3.1 switch to registerWithDelegate. An empty version is treated as below 10.
    const std::pair<const char*, const char*> cases[] = {
        { "9.3", "registerKinds 7" },
        { "9.9.9", "registerKinds 7" },
        { "10.0", "registerWithDelegate 7" },
        { "10", "registerWithDelegate 7" },
        { "10.3.1", "registerWithDelegate 7" },
        { "12.0", "registerWithDelegate 7" },
        { "", "registerKinds 7" },
    };
    for (const auto& [version, expected] : cases) {
        parties->calls.clear();
        // Reset to 99 each round, so the assertion of 0 proves that this round's call set it.
        parties->registeredCategories = 99;
        parties->version = version;
        glue->registerForRemoteNotification();
        EXPECT_EQ(parties->calls, std::vector<std::string> { expected }) << version;
        EXPECT_EQ(parties->registeredCategories, 0u) << version;
    }
}

TEST_F(GlueFixture, DeviceTokenGoesToTheClientAndNotToThePage)
{
    std::vector<uint8_t> token(32, 0xab);
    glue->didRegisterForRemoteNotificationsWithDeviceToken(token);
    EXPECT_EQ(parties->deviceToken, token);
    EXPECT_TRUE(parties->events.empty());
}

TEST_F(GlueFixture, RemoteNotificationEventFollowsTheApplicationState)
{
    const std::pair<int, const char*> cases[] = {
        { 0, "receiveNotification" },
        { 1, "openNotification" },
        { 2, "backgroundNotification" },
    };
    for (const auto& [state, event] : cases) {
        parties->calls.clear();
        parties->events.clear();
        parties->state = state;
        std::vector<int> completions;
        glue->didReceiveRemoteNotification(payload, [&](int result) {
            completions.push_back(result);
            // Logging the completion into calls lets the test check it comes after both the report
            // and the event.
            parties->calls.push_back("completion");
        });
        // For every state the order is: report to the client, fire to the page, then complete with
        // 0.
        EXPECT_EQ(parties->calls, (std::vector<std::string> { "reportNotification", std::string("fireEvent ") + event, "completion" }));
        ASSERT_EQ(parties->events.size(), 1u);
        EXPECT_EQ(parties->events[0].data, payload);
        EXPECT_EQ(completions, std::vector<int> { 0 });
        EXPECT_EQ(parties->reported.back(), payload);
    }
}

TEST_F(GlueFixture, ForegroundPresentationFiresReceiveAndAnswersAllOptionsWithoutReporting)
{
    std::vector<int> options;
    // A foreground presentation fires receiveNotification with the payload and answers 7 once.
    // Unlike a remote notification, it is not reported to the client.
    glue->onWillPresent(notificationWith(payload), [&](int value) { options.push_back(value); });

    ASSERT_EQ(parties->events.size(), 1u);
    EXPECT_EQ(parties->events[0].name, "receiveNotification");
    EXPECT_EQ(parties->events[0].data, payload);
    EXPECT_EQ(options, std::vector<int> { 7 });
    EXPECT_TRUE(parties->reported.empty());
}

TEST_F(GlueFixture, TapAddsOnlyTheActionIdentifierAndTypedReplyAddsTheText)
{
    // The payload already carries its own userText and actionIdentifier, to show that the glue
    // overwrites them rather than keeping the sender's values.
    json withOwnUserText = payload;
    withOwnUserText["userText"] = "from the sender";
    withOwnUserText["actionIdentifier"] = "stale";

    struct Case {
        std::shared_ptr<platform::NotificationResponse> response;
        json expected;
    };
    std::string defaultAction(platform::NotificationResponse::DefaultActionIdentifier);
    // A plain tap replaces only actionIdentifier, so the sender's userText survives.
    json tapped = withOwnUserText;
    tapped["actionIdentifier"] = defaultAction;
    // A typed reply replaces both fields with the reply's identifier and text, non-ASCII text
    // included.
    json replied = withOwnUserText;
    replied["userText"] = "On my way 🚲";
    replied["actionIdentifier"] = "reply";
    const Case cases[] = {
        { std::make_shared<platform::NotificationResponse>(notificationWith(withOwnUserText), defaultAction), tapped },
        { std::make_shared<platform::TextInputNotificationResponse>(notificationWith(withOwnUserText), "reply", "On my way 🚲"), replied },
    };
    for (const auto& c : cases) {
        parties->events.clear();
        int completed = 0;
        glue->onResponse(*c.response, [&] { completed++; });
        ASSERT_EQ(parties->events.size(), 1u);
        EXPECT_EQ(parties->events[0].name, "openNotification");
        EXPECT_EQ(parties->events[0].data, c.expected);
        EXPECT_EQ(completed, 1);
    }
    EXPECT_TRUE(parties->reported.empty());
}

TEST_F(GlueFixture, OneNotificationThroughTwoCallbacksGivesTwoEvents)
{
    // No deduplication: one notification seen through both presentation and remote delivery in
    // state 0 fires receiveNotification twice.
    parties->state = 0;
    glue->onWillPresent(notificationWith(payload), [](int) { });
    glue->didReceiveRemoteNotification(payload, [](int) { });
    ASSERT_EQ(parties->events.size(), 2u);
    EXPECT_EQ(parties->events[0].name, "receiveNotification");
    EXPECT_EQ(parties->events[1].name, "receiveNotification");
}

TEST_F(GlueFixture, LaunchEventWaitsForTheBridgeAndFiresExactlyOnce)
{
    glue->applicationDidLaunch({ { NorvikGlue::RemoteNotificationLaunchKey, payload } });
    // One remote notification in the launch options queues one pending launch event.
    EXPECT_EQ(glue->pendingLaunchEvents(), 1u);

    // While the bridge is absent the timer only ticks.
    PUMP_UNTIL(parties->bridgeChecks >= 3);
    EXPECT_TRUE(parties->events.empty());

    parties->bridge = true;
    // Once the fake reports a bridge, the next tick fires openNotification with the payload and
    // clears the pending count.
    PUMP_UNTIL(!parties->events.empty());
    EXPECT_EQ(parties->events[0].name, "openNotification");
    EXPECT_EQ(parties->events[0].data, payload);
    EXPECT_EQ(glue->pendingLaunchEvents(), 0u);

    // 350 ms spans several 0.1 s periods, so an unchanged bridgeChecks count means no tick ran at
    // all.
    int checks = parties->bridgeChecks;
    hybridtest::pumpFor(350ms);
    EXPECT_EQ(parties->events.size(), 1u);
    EXPECT_EQ(parties->bridgeChecks, checks) << "the timer stops once it has fired";
}

// A timer that fires at once, or ticks faster than every 0.1 s, would show here; only lower bounds are
// checked, since a busy machine may deliver a tick late but never early.
TEST_F(GlueFixture, LaunchTimerTicksEveryTenthOfASecondFromATenthAfterLaunch)
{
    auto launched = std::chrono::steady_clock::now();
    glue->applicationDidLaunch({ { NorvikGlue::RemoteNotificationLaunchKey, payload } });
    // First check at 100 ms or later and third at 300 ms or later: the first tick comes one period
    // after launch, not at once.
    PUMP_UNTIL(parties->bridgeChecks >= 1);
    EXPECT_GE(std::chrono::steady_clock::now() - launched, 100ms);
    PUMP_UNTIL(parties->bridgeChecks >= 3);
    EXPECT_GE(std::chrono::steady_clock::now() - launched, 300ms);

    // With the bridge already there the event still waits for the first tick.
    auto fake = std::make_shared<FakePushGlueParties>();
    fake->bridge = true;
    auto subject = NorvikGlue::create(fake, delegate);
    launched = std::chrono::steady_clock::now();
    subject->applicationDidLaunch({ { NorvikGlue::RemoteNotificationLaunchKey, payload } });
    // Checked right after the call returns, so an event fired synchronously would fail here.
    EXPECT_TRUE(fake->events.empty());
    PUMP_UNTIL(!fake->events.empty());
    EXPECT_GE(std::chrono::steady_clock::now() - launched, 100ms);
}

TEST_F(GlueFixture, LaunchOptionsStartOneTimerPerKindOfLaunchNotification)
{
    json local = { { "alertBody", "Reminder" }, { "userInfo", { { "reminder", 7 } } } };
    struct Case {
        json options;
        std::vector<json> events;
    };
    // For a local notification the event's data is only its userInfo. An empty remote object, a
    // remote value that is not an object, a local notification with missing or empty userInfo, and
    // an unrelated key each queue nothing.
    const Case cases[] = {
        { { { NorvikGlue::LocalNotificationLaunchKey, local } }, { local["userInfo"] } },
        { { { NorvikGlue::RemoteNotificationLaunchKey, payload }, { NorvikGlue::LocalNotificationLaunchKey, local } }, { payload, local["userInfo"] } },
        { { { NorvikGlue::RemoteNotificationLaunchKey, json::object() } }, {} },
        { { { NorvikGlue::RemoteNotificationLaunchKey, "text" } }, {} },
        { { { NorvikGlue::LocalNotificationLaunchKey, { { "alertBody", "no user info" } } } }, {} },
        { { { NorvikGlue::LocalNotificationLaunchKey, { { "userInfo", json::object() } } } }, {} },
        { { { "UIApplicationLaunchOptionsURLKey", "https://example.org" } }, {} },
    };
    for (const auto& c : cases) {
        auto fake = std::make_shared<FakePushGlueParties>();
        fake->bridge = true;
        auto subject = NorvikGlue::create(fake, delegate);
        subject->applicationDidLaunch(c.options);
        EXPECT_EQ(subject->pendingLaunchEvents(), c.events.size()) << c.options.dump();
        // The client starts once, with the full launch options, whatever was queued.
        ASSERT_EQ(fake->startOptions.size(), 1u);
        EXPECT_EQ(fake->startOptions[0], c.options);
        if (!c.events.empty())
            PUMP_UNTIL(fake->events.size() == c.events.size());
        else
            hybridtest::pumpFor(150ms);
        ASSERT_EQ(fake->events.size(), c.events.size()) << c.options.dump();
        for (size_t i = 0; i < c.events.size(); ++i) {
            EXPECT_EQ(fake->events[i].name, "openNotification");
            EXPECT_EQ(fake->events[i].data, c.events[i]);
        }
    }
}

TEST_F(GlueFixture, LaunchTimerEndsQuietlyWithTheGlue)
{
    glue->applicationDidLaunch({ { NorvikGlue::RemoteNotificationLaunchKey, payload } });
    PUMP_UNTIL(parties->bridgeChecks >= 1);
    // Destroying the glue while its timer runs must end that timer: even with the bridge then
    // present, nothing fires within 250 ms.
    glue.reset();
    parties->bridge = true;
    hybridtest::pumpFor(250ms);
    EXPECT_TRUE(parties->events.empty());
}

TEST_F(GlueFixture, LocalNotificationWhileRunningIsRepostedAndNotFired)
{
    std::vector<json> received;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(NorvikGlue::LocalNotificationName, nullptr,
        [&](const platform::Notification& notification) { received.push_back(std::any_cast<json>(notification.object)); });
    // A local notification that arrives while the app runs is reposted under
    // LocalNotificationName, with the userInfo as its object, and no event reaches the page.
    glue->didReceiveLocalNotification({ { "reminder", 7 } });
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], json({ { "reminder", 7 } }));
    EXPECT_TRUE(parties->events.empty());
}

TEST_F(GlueFixture, UserInfoWithTextThatIsNotUtf8StillReachesThePage)
{
    json broken = payload;
    // A string cut off after the lead byte of a two-byte UTF-8 sequence; serialising it must not
    // lose the event.
    broken["name"] = std::string("caf\xC3", 4);
    glue->didReceiveRemoteNotification(broken, [](int) { });
    ASSERT_EQ(parties->events.size(), 1u);
    EXPECT_EQ(parties->events[0].data["orderId"], 42);
    // The stray byte arrives as the UTF-8 encoding of U+FFFD, the replacement character, and the
    // rest of the payload is intact.
    EXPECT_EQ(parties->events[0].data["name"], "caf\xEF\xBF\xBD");
}

}
