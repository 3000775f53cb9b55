#pragma once

#include <functional>

namespace platform {

// The process-wide concurrent background queue of default priority: a GLib thread pool. Work runs on
// any of its threads, possibly several at once; results travel back with MainQueue::defer.
class BackgroundQueue {
public:
    static void runOffMain(std::function<void()> work);

    // Marks a wait of unknown length (a system prompt waiting for the user) on the calling thread.
    // While it lasts the pool may start one more thread, so work queued behind a waiting task still
    // runs, as a phone's system queues add threads for blocked work.
    class BlockingScope {
    public:
        BlockingScope();
        ~BlockingScope();
        BlockingScope(const BlockingScope&) = delete;
        BlockingScope& operator=(const BlockingScope&) = delete;
    };
};

}
