#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace kestrin {

// The process-wide lock over the web views' user agent. One holder at a time: `acquireAgentLock`
// hands a new token (never 0) to its block at once when the lock is free, else queues the block,
// first in, first out. `releaseAgentLock` takes the holder's token variable, does nothing when it is
// 0, passes the lock to the next queued block with a new token or frees it, and sets the variable to
// 0. `applyAgent` sets the user agent of web-view loads started from then on, under the holder's
// token (a token that does not hold the lock changes nothing). Main thread only.
class UserAgentLock {
public:
    using Token = int64_t;
    using Block = std::function<void(Token)>;

    static UserAgentLock& shared();
    UserAgentLock();

    void acquireAgentLock(Block block);
    void releaseAgentLock(Token& token);
    void applyAgent(const std::string& agent, Token token);

    // The web view's own default agent.
    static std::string defaultAgent();

    bool isHeld() const { return m_holder != 0; }
    Token holder() const { return m_holder; }
    size_t waitingCount() const { return m_waiting.size(); }
    // The agent applied last, absent before any.
    const std::optional<std::string>& appliedAgent() const { return m_applied; }

    // Where an applied agent goes; the shared lock hands it to every web view's future loads.
    std::function<void(const std::string&)> onApply;

private:
    Token m_holder { 0 };
    Token m_lastToken { 0 };
    std::deque<Block> m_waiting;
    std::optional<std::string> m_applied;
};

}
