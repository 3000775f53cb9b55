#pragma once

#include <functional>

namespace platform {

// The process-wide concurrent background queue of default priority: a GLib thread pool. Work runs on
// any of its threads, possibly several at once; results travel back with MainQueue::defer.
class BackgroundQueue {
public:
    static void runOffMain(std::function<void()> work);
};

}
