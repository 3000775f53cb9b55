#pragma once

#include <functional>
#include <memory>
#include <string>

typedef struct _GThreadPool GThreadPool;

namespace platform {

// A named queue that runs its work one item at a time, first in, first out, on a thread of its own.
// Destroying the queue waits for the work already handed to it.
class SerialQueue {
public:
    static std::shared_ptr<SerialQueue> create(std::string label);
    ~SerialQueue();

    void async(std::function<void()> work);

    const std::string& label() const { return m_label; }

private:
    explicit SerialQueue(std::string label);

    std::string m_label;
    GThreadPool* m_pool { nullptr };
};

}
