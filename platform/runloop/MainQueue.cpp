/*
 * Funnels work from any thread onto the default GLib main context. defer appends to one locked
 * deque and attaches an idle source only when none is pending; drain swaps out the whole deque and
 * runs it in order. runAndWait builds on defer with a condition variable, and isMainThread
 * compares against the id recorded at static initialisation.
 */
#include "platform/runloop/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <glib.h>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Static initialisation runs on the thread that runs main().
const std::thread::id mainThreadId = std::this_thread::get_id();

struct PendingWork {
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    // True from the moment a source is attached until drain takes its batch, so at most one source
    // is pending.
    bool scheduled { false };
};

PendingWork& pending()
{
    static auto* work = new PendingWork; // Never destroyed: threads may still defer during exit.
    return *work;
}

gboolean drain(gpointer)
{
    auto& work = pending();
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(work.mutex);
        batch.swap(work.items);
        // Cleared under the same lock as the swap, so a racing defer either joins this batch or
        // attaches a new source.
        work.scheduled = false;
    }
    // Work deferred while this batch runs lands in a fresh batch, so it waits for the next turn.
    for (auto& item : batch)
        item();
    // The source is gone after each run; the next defer attaches a fresh one.
    return G_SOURCE_REMOVE;
}

}

void MainQueue::defer(std::function<void()> work)
{
    auto& queue = pending();
    bool schedule = false;
    {
        std::lock_guard lock(queue.mutex);
        queue.items.push_back(std::move(work));
        // Only the call that turns scheduled from false to true attaches a source: three defers
        // before the loop turns make one source and run as one batch in order.
        schedule = !queue.scheduled;
        queue.scheduled = true;
    }
    if (schedule) {
        GSource* source = g_idle_source_new();
        // Idle sources start at G_PRIORITY_DEFAULT_IDLE; this raises them to the priority of
        // ordinary events.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, drain, nullptr, nullptr);
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
    }
}

void MainQueue::runAndWait(const std::function<void()>& work)
{
    if (isMainThread()) {
        work();
        return;
    }
    // The task captures these locals by reference; they stay valid because this thread does not
    // return until finished is set.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    defer([&] {
        work();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    // The predicate makes spurious wakeups wait again.
    done.wait(lock, [&] { return finished; });
}

bool MainQueue::isMainThread()
{
    return std::this_thread::get_id() == mainThreadId;
}

bool MainQueue::iterate(bool mayBlock)
{
    return g_main_context_iteration(g_main_context_default(), mayBlock);
}

}
