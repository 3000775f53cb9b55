#include "platform/runloop/BackgroundQueue.h"

#include <algorithm>
#include <glib.h>
#include <memory>
#include <thread>

namespace platform {

namespace {

void runWork(gpointer data, gpointer)
{
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    (*work)();
}

GThreadPool* makePool()
{
    GError* error = nullptr;
    int threads = static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
    GThreadPool* pool = g_thread_pool_new(runWork, nullptr, threads, FALSE, &error);
    if (!pool)
        g_error("cannot create a thread pool: %s", error ? error->message : "unknown error");
    return pool;
}

}

void BackgroundQueue::runOffMain(std::function<void()> work)
{
    static GThreadPool* pool = makePool();
    g_thread_pool_push(pool, new std::function<void()>(std::move(work)), nullptr);
}

}
