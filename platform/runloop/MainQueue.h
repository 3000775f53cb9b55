#pragma once

#include <functional>
#include <memory>

namespace platform {

// The main queue: the GLib main loop of the default main context, which the application runs on its
// main thread. Work handed to `defer` runs on a later turn of that loop, strictly first in, first out,
// and never inside the call that handed it over. Any thread may defer work; it always runs on the main
// thread.
class MainQueue {
public:
    static void defer(std::function<void()> work);

    // Runs `work` on a later turn only while `owner` is still alive.
    template<typename T>
    static void defer(std::weak_ptr<T> owner, std::function<void(T&)> work)
    {
        defer([owner = std::move(owner), work = std::move(work)] {
            if (auto strong = owner.lock())
                work(*strong);
        });
    }

    // Runs `work` on the main thread and waits until it has run. Called on the main thread, it runs
    // `work` at once instead of waiting for itself.
    static void runAndWait(const std::function<void()>& work);

    static bool isMainThread();

    // Runs one iteration of the main loop; `mayBlock` waits for an event when nothing is ready.
    // Only tests and the application's own loop call this.
    static bool iterate(bool mayBlock);
};

}
