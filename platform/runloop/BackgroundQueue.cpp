/*
 * Runs background work on one GLib thread pool made on first use, whose thread limit rises while
 * callers sit in a BlockingScope. runOffMain moves each task to the heap and runWork takes it back
 * and frees it after running; BlockingScope's constructor and destructor shift one shared count
 * under a mutex.
 */
#include "platform/runloop/BackgroundQueue.h"

#include <algorithm>
#include <glib.h>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

namespace {

void runWork(gpointer data, gpointer)
{
    // Takes ownership of the task allocated in runOffMain, so it is freed once it returns.
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    (*work)();
}

int baseThreads()
{
    // Never below four threads, even when hardware_concurrency reports fewer or 0 for unknown: 2
    // cores give 4, 8 give 8.
    return static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
}

GThreadPool* pool()
{
    static GThreadPool* pool = [] {
        GError* error = nullptr;
        GThreadPool* made = g_thread_pool_new(runWork, nullptr, baseThreads(), FALSE, &error);
        if (!made)
            g_error("cannot create a thread pool: %s", error ? error->message : "unknown error");
        return made;
    }();
    return pool;
}

std::mutex blockedLock;
int blockedThreads = 0;

void adjustBlocked(int change)
{
    std::lock_guard lock(blockedLock);
    blockedThreads += change;
    // For example, 8 cores with two scopes open give a limit of 10.
    g_thread_pool_set_max_threads(pool(), baseThreads() + blockedThreads, nullptr);
}

}

void BackgroundQueue::runOffMain(std::function<void()> work)
{
    g_thread_pool_push(pool(), new std::function<void()>(std::move(work)), nullptr);
}

BackgroundQueue::BlockingScope::BlockingScope()
{
    adjustBlocked(+1);
}

BackgroundQueue::BlockingScope::~BlockingScope()
{
    adjustBlocked(-1);
}

}
