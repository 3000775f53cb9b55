/*
 * Keeps one holder token and a first-in, first-out queue of waiting blocks; tokens come from a
 * counter that only grows, so an old token never matches a later holder.
 */
#include "kestrin/UserAgentLock.h"

#include "platform/foundation/Log.h"
#include "platform/webkit/WebView.h"

namespace kestrin {

UserAgentLock& UserAgentLock::shared()
{
    // Made once on first use and never deleted; its onApply sets WebView's process-wide user
    // agent.
    static UserAgentLock* lock = [] {
        auto* instance = new UserAgentLock;
        instance->onApply = [](const std::string& agent) { platform::WebView::setProcessUserAgent(agent); };
        return instance;
    }();
    return *lock;
}

UserAgentLock::UserAgentLock() = default;

void UserAgentLock::acquireAgentLock(Block block)
{
    if (!block)
        return;
    if (m_holder != 0) {
        m_waiting.push_back(std::move(block));
        return;
    }
    // Example: the first acquire gets token 1 and runs at once; a second acquire waits, then runs
    // with token 2 when token 1 is released.
    m_holder = ++m_lastToken;
    block(m_holder);
}

void UserAgentLock::releaseAgentLock(Token& token)
{
    if (token == 0)
        return;
    // The caller's variable is zeroed before the holder check, so a stale token is cleared even
    // when it frees nothing.
    Token released = token;
    token = 0;
    if (released != m_holder) {
        // A stale token must not free a lock that someone else now holds.
        platform::Log::line("UserAgentLock: release with a token that does not hold the lock");
        return;
    }
    if (m_waiting.empty()) {
        m_holder = 0;
        return;
    }
    Block next = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_holder = ++m_lastToken;
    next(m_holder);
}

void UserAgentLock::applyAgent(const std::string& agent, Token token)
{
    if (token == 0 || token != m_holder)
        return;
    m_applied = agent;
    if (onApply)
        onApply(agent);
}

std::string UserAgentLock::defaultAgent()
{
    return platform::WebView::defaultUserAgent();
}

}
