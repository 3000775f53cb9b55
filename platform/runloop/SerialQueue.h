#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A named queue that runs its work one item at a time, first in, first out, on a thread of its own.
// The thread starts when work arrives and ends once the queue has run dry; it carries the queue's
// label as its name. Releasing the queue never waits: work already handed to it still runs, and
// keeps what it needs alive, so the last reference may go anywhere (on the main thread while a task
// waits for it, or inside one of the queue's own tasks).
class SerialQueue {
public:
    static std::shared_ptr<SerialQueue> create(std::string label);
    ~SerialQueue();

    void async(std::function<void()> work);

    const std::string& label() const;

private:
    struct State;
    explicit SerialQueue(std::string label);

    std::shared_ptr<State> m_state;
};

}
