#include "platform/runloop/SerialQueue.h"

#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace platform {

// Shared by the queue and its running thread; whichever lets go last frees it.
struct SerialQueue::State {
    const std::string label;
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    bool draining { false };

    explicit State(std::string name)
        : label(std::move(name))
    {
    }

    // Runs on the queue's thread until nothing is left; the caller's reference keeps the state alive.
    void drain()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(mutex);
                if (items.empty()) {
                    draining = false;
                    return;
                }
                work = std::move(items.front());
                items.pop_front();
            }
            work();
            // The task and what it captured go here, on this thread, before the next one starts; that
            // may be the queue's last reference.
            work = nullptr;
        }
    }
};

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label)
{
    return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
}

SerialQueue::SerialQueue(std::string label)
    : m_state(std::make_shared<State>(std::move(label)))
{
}

// The running thread holds the state of its own; queued work runs to the end without the queue.
SerialQueue::~SerialQueue() = default;

const std::string& SerialQueue::label() const
{
    return m_state->label;
}

void SerialQueue::async(std::function<void()> work)
{
    if (!work)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->items.push_back(std::move(work));
        if (m_state->draining)
            return;
        m_state->draining = true;
    }
    std::thread thread([state = m_state] { state->drain(); });
    // The thread carries the queue's label (at most 15 bytes) in debuggers and /proc.
    pthread_setname_np(thread.native_handle(), m_state->label.substr(0, 15).c_str());
    thread.detach();
}

}
