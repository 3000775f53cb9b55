/*
 * Tests an observer registry where each observer filters by name, by sender, by both or by
 * neither. An empty name or a null sender matches anything for that filter. Callbacks run on the
 * posting thread, and observers may be removed or added from inside a callback.
 */
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>
#include <thread>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, ObserversMatchByNameAndSender)
{
    NotificationCenter center;
    int senderA = 0, senderB = 0;
    std::vector<std::string> calls;
    // Each observer pushes its label, so the order of calls shows that delivery follows
    // registration order.
    auto observe = [&](const std::string& label, const std::string& name, const void* sender) {
        center.addObserver(name, sender, [&calls, label](const Notification&) { calls.push_back(label); });
    };
    observe("any", "", nullptr);
    observe("nameOnly", "Ping", nullptr);
    observe("nameAndA", "Ping", &senderA);
    observe("senderB", "", &senderB);

    // A post with a null sender reaches only observers that set no sender. A name other than Ping
    // reaches only observers that set no name.
    const std::pair<std::pair<const char*, const void*>, std::vector<std::string>> cases[] = {
        { { "Ping", &senderA }, { "any", "nameOnly", "nameAndA" } },
        { { "Ping", &senderB }, { "any", "nameOnly", "senderB" } },
        { { "Ping", nullptr }, { "any", "nameOnly" } },
        { { "Pong", &senderB }, { "any", "senderB" } },
    };
    for (auto& [post, expected] : cases) {
        calls.clear();
        center.post(post.first, post.second);
        EXPECT_EQ(calls, expected) << post.first;
    }
}

TEST(NotificationCenter, DeliversUserInfoAndObjectOnThePostingThread)
{
    NotificationCenter center;
    std::thread::id deliveredOn;
    nlohmann::json userInfo;
    std::string object;
    center.addObserver("Launch", nullptr, [&](const Notification& notification) {
        deliveredOn = std::this_thread::get_id();
        userInfo = notification.userInfo;
        // any_cast throws unless the object is exactly a std::string, which is why the payload is
        // posted as std::string rather than as a literal.
        object = std::any_cast<std::string>(notification.object);
    });
    // The post runs on another thread, and the recorded thread id must equal the poster's.
    std::thread poster([&] { center.post("Launch", nullptr, { { "key", 1 } }, std::string("payload")); });
    auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
    EXPECT_EQ(userInfo, nlohmann::json({ { "key", 1 } }));
    EXPECT_EQ(object, "payload");
}

TEST(NotificationCenter, ObserversRemovedOrAddedDuringDeliveryAreHandledSafely)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    // Both tokens are captured by reference, so the callback sees the values assigned after
    // registration.
    NotificationCenter::ObserverToken second = 0;
    NotificationCenter::ObserverToken self = 0;
    // The first observer removes itself and the still-pending second observer, then adds a third
    // during delivery.
    self = center.addObserver("Tick", nullptr, [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(self);
        center.removeObserver(second);
        center.addObserver("Tick", nullptr, [&](const Notification&) { calls.push_back("added"); });
    });
    second = center.addObserver("Tick", nullptr, [&](const Notification&) { calls.push_back("second"); });

    // During this post the removed second observer is skipped. The added one is not called until
    // the next post.
    center.post("Tick");
    EXPECT_EQ(calls, std::vector<std::string> { "first" }) << "a removed observer is not called, a new one waits";
    calls.clear();
    center.post("Tick");
    EXPECT_EQ(calls, std::vector<std::string> { "added" });
}
