#include "platform/runloop/BackgroundQueue.h"
#include "platform/runloop/MainQueue.h"
#include "platform/runloop/SerialQueue.h"
#include "platform/runloop/Timer.h"
#include "tests/support/LoopPump.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

TEST(MainQueue, DeferRunsLaterInOrderAndNeverInsideTheCaller)
{
    std::vector<int> order;
    MainQueue::defer([&] {
        order.push_back(1);
        // Work deferred from deferred work waits for a later turn, after what was queued before it.
        MainQueue::defer([&] { order.push_back(4); });
    });
    MainQueue::defer([&] { order.push_back(2); });
    MainQueue::defer([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    PUMP_UNTIL(order.size() == 4);
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3, 4 }));
}

TEST(MainQueue, DeferFromWorkerThreadsRunsOnTheMainThread)
{
    std::atomic<int> ran = 0;
    std::atomic<bool> allOnMain = true;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 50; ++j)
                MainQueue::defer([&] {
                    allOnMain = allOnMain && MainQueue::isMainThread();
                    ++ran;
                });
        });
    for (auto& thread : threads)
        thread.join();
    PUMP_UNTIL(ran == 200);
    EXPECT_TRUE(allOnMain);
}

TEST(MainQueue, WeaklyBoundWorkIsSkippedOnceTheOwnerIsGone)
{
    struct Owner {
        int hits = 0;
    };
    auto alive = std::make_shared<Owner>();
    auto gone = std::make_shared<Owner>();
    int goneHits = 0;
    MainQueue::defer<Owner>(alive, [](Owner& o) { ++o.hits; });
    MainQueue::defer<Owner>(gone, [&](Owner&) { ++goneHits; });
    gone.reset();
    PUMP_UNTIL(alive->hits == 1);
    hybridtest::pumpFor(20ms);
    EXPECT_EQ(goneHits, 0);
}

TEST(MainQueue, RunAndWaitFromAWorkerAndFromTheMainThread)
{
    bool inline_ran = false;
    MainQueue::runAndWait([&] { inline_ran = true; });
    EXPECT_TRUE(inline_ran) << "on the main thread runAndWait must run at once, not deadlock";

    std::atomic<bool> workerDone = false;
    std::atomic<bool> ranOnMain = false;
    std::thread worker([&] {
        MainQueue::runAndWait([&] { ranOnMain = MainQueue::isMainThread(); });
        workerDone = true;
    });
    PUMP_UNTIL(workerDone.load());
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(Timer, OneShotFiresOnceAndRepeatingUntilInvalidated)
{
    int once = 0;
    auto oneShot = Timer::create(5ms, false, [&](Timer&) { ++once; });
    oneShot->schedule();
    int ticks = 0;
    auto repeating = Timer::create(5ms, true, [&](Timer& t) {
        if (++ticks == 3)
            t.invalidate();
    });
    repeating->schedule();
    PUMP_UNTIL(once == 1 && ticks == 3);
    hybridtest::pumpFor(30ms);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(oneShot->isValid());
    EXPECT_FALSE(repeating->isValid());
}

TEST(Timer, ZeroDelayFiresOnALaterTurnAndStaysAliveWhileScheduled)
{
    bool fired = false;
    Timer::create(0ms, false, [&](Timer&) { fired = true; })->schedule(); // no reference kept
    EXPECT_FALSE(fired);
    PUMP_UNTIL(fired);
}

TEST(Timer, WeakTimerStopsOnceItsOwnerIsGone)
{
    struct Owner {
        int ticks = 0;
    };
    auto owner = std::make_shared<Owner>();
    auto timer = Timer::scheduleWeak<Owner>(5ms, true, owner, [](Owner& o, Timer&) { ++o.ticks; });
    PUMP_UNTIL(owner->ticks >= 2);
    owner.reset();
    PUMP_UNTIL(!timer->isValid());
}

TEST(BackgroundQueue, RunsOffTheMainThreadAndPostsBack)
{
    std::atomic<bool> offMain = false;
    bool backOnMain = false;
    BackgroundQueue::runOffMain([&] {
        offMain = !MainQueue::isMainThread();
        MainQueue::defer([&] { backOnMain = MainQueue::isMainThread(); });
    });
    PUMP_UNTIL(backOnMain);
    EXPECT_TRUE(offMain);
}

TEST(SerialQueue, RunsItsWorkOneAtATimeInOrder)
{
    auto queue = SerialQueue::create("scanQR");
    EXPECT_EQ(queue->label(), "scanQR");
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    for (int i = 0; i < 20; ++i)
        queue->async([&, i] {
            if (++running > 1)
                overlapped = true;
            std::this_thread::sleep_for(1ms);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
        });
    queue.reset(); // waits for the queued work
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}
