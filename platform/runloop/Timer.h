#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// A one-shot or repeating timer on the main loop. The loop keeps a scheduled timer alive, as a run
// loop does; `invalidate` unschedules it. A zero interval fires on the next turn of the loop.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> create(std::chrono::milliseconds interval, bool repeats, Callback callback);

    // Schedules a timer whose callback runs only while `owner` is alive; once the owner is gone the
    // timer invalidates itself at its next tick.
    template<typename T>
    static std::shared_ptr<Timer> scheduleWeak(std::chrono::milliseconds interval, bool repeats,
        std::weak_ptr<T> owner, std::function<void(T&, Timer&)> callback)
    {
        auto timer = create(interval, repeats, [owner = std::move(owner), callback = std::move(callback)](Timer& timer) {
            if (auto strong = owner.lock())
                callback(*strong, timer);
            else
                timer.invalidate();
        });
        timer->schedule();
        return timer;
    }

    ~Timer();

    void schedule();
    void invalidate();

    bool isValid() const { return m_sourceId != 0; }
    std::chrono::milliseconds interval() const { return m_interval; }
    bool repeats() const { return m_repeats; }

private:
    Timer(std::chrono::milliseconds interval, bool repeats, Callback callback);
    static int fire(void* data);

    std::chrono::milliseconds m_interval;
    bool m_repeats;
    Callback m_callback;
    unsigned m_sourceId { 0 };
    std::shared_ptr<Timer> m_selfWhileScheduled;
};

}
