/*
 * Backs every copy of a responder with one shared State. Its atomic flag lets only the first ok or
 * fail through, and its destructor sends a failure when the last copy goes unanswered. Answers
 * given on other threads are posted to the main queue.
 */
#include "platform/device/ControlResponder.h"

#include "platform/runloop/MainQueue.h"

#include <atomic>

using nlohmann::json;

namespace platform {

struct ControlResponder::State {
    std::filesystem::path cwd;
    std::function<void(const json&)> send;
    std::atomic<bool> answered { false };

    ~State()
    {
        if (!answered)
            deliver({ { "ok", false }, { "error", "the command ended without an answer" } });
    }

    void deliver(json answer)
    {
        // exchange sets the flag and returns its old value in one step, so two threads answering
        // at once still send only one answer.
        if (answered.exchange(true) || !send)
            return;
        if (MainQueue::isMainThread()) {
            send(answer);
            return;
        }
        // send is copied into the deferred task, so the task can still run after this State is
        // gone, as happens when the destructor answers.
        MainQueue::defer([send = send, answer = std::move(answer)] { send(answer); });
    }
};

ControlResponder::ControlResponder(std::filesystem::path cwd, std::function<void(const json&)> send)
    : m_state(std::make_shared<State>())
{
    m_state->cwd = std::move(cwd);
    m_state->send = std::move(send);
}

void ControlResponder::ok(json result) const
{
    m_state->deliver({ { "ok", true }, { "result", std::move(result) } });
}

void ControlResponder::fail(std::string message) const
{
    if (message.empty())
        message = "the command failed";
    m_state->deliver({ { "ok", false }, { "error", std::move(message) } });
}

const std::filesystem::path& ControlResponder::cwd() const
{
    return m_state->cwd;
}

bool ControlResponder::answered() const
{
    return m_state->answered;
}

}
