/*
 * Keeps observers as shared pointers in a vector, in order of addition, under one mutex; tokens
 * count up from 1 and are not reused. Posting copies the matching observers out under the lock and
 * calls them with the lock released, so a block may add, remove or post. Before each call the
 * observer's removed flag is read again, so one removed earlier in the same delivery is skipped.
 */
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static auto* center = new NotificationCenter; // Never destroyed: observers may post during exit.
    return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const std::string& name, const void* sender, Block block)
{
    std::lock_guard lock(m_mutex);
    auto observer = std::make_shared<Observer>(Observer { m_nextToken++, name, sender, std::move(block) });
    m_observers.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    std::lock_guard lock(m_mutex);
    auto found = std::find_if(m_observers.begin(), m_observers.end(), [&](auto& observer) { return observer->token == token; });
    if (found == m_observers.end())
        return;
    (*found)->removed = true;
    m_observers.erase(found);
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (auto& observer : m_observers) {
            if ((observer->name.empty() || observer->name == notification.name)
                && (!observer->sender || observer->sender == notification.sender))
                matching.push_back(observer);
        }
    }
    for (auto& observer : matching) {
        bool removed;
        {
            std::lock_guard lock(m_mutex);
            // Read under the lock, since removeObserver on another thread may be writing it.
            removed = observer->removed;
        }
        if (!removed && observer->block)
            observer->block(notification);
    }
}

void NotificationCenter::post(const std::string& name, const void* sender, nlohmann::json userInfo, std::any object)
{
    post(Notification { name, sender, std::move(userInfo), std::move(object) });
}

}
