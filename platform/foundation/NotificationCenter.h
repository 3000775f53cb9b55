#pragma once

#include "platform/foundation/Notification.h"

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The in-process notification centre. Delivery is synchronous, on the thread that posts, in the
// order the observers were added. Observers may add or remove observers (themselves included) while
// a notification is being delivered; one removed during a delivery is not called afterwards.
class NotificationCenter {
public:
    using ObserverToken = uint64_t;
    using Block = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();
    NotificationCenter() = default;

    // An empty `name` observes every name; a null `sender` observes every sender.
    ObserverToken addObserver(const std::string& name, const void* sender, Block block);
    void removeObserver(ObserverToken token);

    void post(const Notification& notification);
    void post(const std::string& name, const void* sender = nullptr, nlohmann::json userInfo = nullptr, std::any object = {});

private:
    struct Observer {
        ObserverToken token;
        std::string name;
        const void* sender;
        Block block;
        bool removed { false };
    };

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Observer>> m_observers;
    ObserverToken m_nextToken { 1 };
};

}
