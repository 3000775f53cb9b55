#include "platform/runloop/Timer.h"

#include <glib.h>

namespace platform {

std::shared_ptr<Timer> Timer::create(std::chrono::milliseconds interval, bool repeats, Callback callback)
{
    return std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(callback)));
}

Timer::Timer(std::chrono::milliseconds interval, bool repeats, Callback callback)
    : m_interval(interval)
    , m_repeats(repeats)
    , m_callback(std::move(callback))
{
}

Timer::~Timer()
{
    if (m_sourceId)
        g_source_remove(m_sourceId);
}

void Timer::schedule()
{
    if (m_sourceId)
        return;
    auto ms = m_interval.count() < 0 ? 0 : static_cast<unsigned>(m_interval.count());
    m_sourceId = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, reinterpret_cast<GSourceFunc>(&Timer::fire), this, nullptr);
    m_selfWhileScheduled = shared_from_this();
}

void Timer::invalidate()
{
    if (!m_sourceId)
        return;
    g_source_remove(m_sourceId);
    m_sourceId = 0;
    // Dropping the loop's reference may destroy this timer, so it comes last.
    auto self = std::move(m_selfWhileScheduled);
}

int Timer::fire(void* data)
{
    auto* timer = static_cast<Timer*>(data);
    auto keepAlive = timer->shared_from_this();
    if (!timer->m_repeats) {
        // GLib removes the source when this returns G_SOURCE_REMOVE; forget its id first.
        timer->m_sourceId = 0;
        auto self = std::move(timer->m_selfWhileScheduled);
        timer->m_callback(*timer);
        return G_SOURCE_REMOVE;
    }
    timer->m_callback(*timer);
    if (!timer->m_sourceId)
        return G_SOURCE_REMOVE; // invalidated from inside the callback; the source is already gone
    return G_SOURCE_CONTINUE;
}

}
