#include "platform/runloop/SerialQueue.h"
#include "platform/runloop/BackgroundQueue.h"

#include <glib.h>
#include <thread>

namespace platform {

namespace {

void runWork(gpointer data, gpointer)
{
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    (*work)();
}

GThreadPool* makePool(int maxThreads)
{
    GError* error = nullptr;
    GThreadPool* pool = g_thread_pool_new(runWork, nullptr, maxThreads, FALSE, &error);
    if (!pool)
        g_error("cannot create a thread pool: %s", error ? error->message : "unknown error");
    return pool;
}

}

void BackgroundQueue::runOffMain(std::function<void()> work)
{
    static GThreadPool* pool = makePool(static_cast<int>(std::max(4u, std::thread::hardware_concurrency())));
    g_thread_pool_push(pool, new std::function<void()>(std::move(work)), nullptr);
}

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label)
{
    return std::shared_ptr<SerialQueue>(new SerialQueue(std::move(label)));
}

SerialQueue::SerialQueue(std::string label)
    : m_label(std::move(label))
    , m_pool(makePool(1))
{
}

SerialQueue::~SerialQueue()
{
    g_thread_pool_free(m_pool, FALSE, TRUE);
}

void SerialQueue::async(std::function<void()> work)
{
    g_thread_pool_push(m_pool, new std::function<void()>(std::move(work)), nullptr);
}

}
