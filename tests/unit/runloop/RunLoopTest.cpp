/*
 * Tests the run-loop primitives used by the platform layer: MainQueue deferral and runAndWait,
 * Timer, BackgroundQueue and SerialQueue. Main-thread work advances only while the test pumps the
 * loop with PUMP_UNTIL or pumpFor. The SerialQueue tests instead wait off the loop with
 * waitOffLoop, and guard each release with a Watchdog that ends the process if the release blocks.
 * Thread lifetime is checked through the thread names under /proc/self/task, which SerialQueue
 * threads take from their labels.
 */
#include "platform/runloop/BackgroundQueue.h"
#include "platform/runloop/MainQueue.h"
#include "platform/runloop/SerialQueue.h"
#include "platform/runloop/Timer.h"
#include "tests/support/LoopPump.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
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
    // Nothing runs inside defer itself; the vector stays empty until the loop is pumped.
    EXPECT_TRUE(order.empty());
    PUMP_UNTIL(order.size() == 4);
    // 4 comes last even though it was queued while 1 ran, before 2 and 3 had run.
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3, 4 }));
}

TEST(MainQueue, DeferFromWorkerThreadsRunsOnTheMainThread)
{
    std::atomic<int> ran = 0;
    std::atomic<bool> allOnMain = true;
    std::vector<std::thread> threads;
    // Four threads each defer 50 items, giving the 200 awaited below. The threads are joined
    // first, so all the work is queued before pumping starts.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 50; ++j)
                MainQueue::defer([&] {
                    // Combined with &&, so a single run off the main thread leaves it false for
                    // good.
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
    // The owner is held weakly, and the work receives a reference to it only if it still exists
    // when the work runs.
    MainQueue::defer<Owner>(alive, [](Owner& o) { ++o.hits; });
    MainQueue::defer<Owner>(gone, [&](Owner&) { ++goneHits; });
    gone.reset();
    PUMP_UNTIL(alive->hits == 1);
    // An extra 20 ms of pumping gives the skipped item time to run if it were going to.
    hybridtest::pumpFor(20ms);
    EXPECT_EQ(goneHits, 0);
}

TEST(MainQueue, RunAndWaitFromAWorkerAndFromTheMainThread)
{
    bool inline_ran = false;
    // Called on the main thread, so the work has to run inline.
    MainQueue::runAndWait([&] { inline_ran = true; });
    EXPECT_TRUE(inline_ran) << "on the main thread runAndWait must run at once, not deadlock";

    std::atomic<bool> workerDone = false;
    std::atomic<bool> ranOnMain = false;
    std::thread worker([&] {
        MainQueue::runAndWait([&] { ranOnMain = MainQueue::isMainThread(); });
        workerDone = true;
    });
    // The loop is pumped while the worker waits, because the worker's runAndWait finishes only
    // after the main thread has run the work.
    PUMP_UNTIL(workerDone.load());
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(Timer, OneShotFiresOnceAndRepeatingUntilInvalidated)
{
    int once = 0;
    // The 5 ms one-shot fires once. The repeating timer invalidates itself from its own callback
    // on the third tick.
    auto oneShot = Timer::create(5ms, false, [&](Timer&) { ++once; });
    oneShot->schedule();
    int ticks = 0;
    auto repeating = Timer::create(5ms, true, [&](Timer& t) {
        if (++ticks == 3)
            t.invalidate();
    });
    repeating->schedule();
    PUMP_UNTIL(once == 1 && ticks == 3);
    // 30 ms more, six periods, shows that neither timer ticks again.
    hybridtest::pumpFor(30ms);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(oneShot->isValid());
    EXPECT_FALSE(repeating->isValid());
}

TEST(Timer, ZeroDelayFiresOnALaterTurnAndStaysAliveWhileScheduled)
{
    bool fired = false;
    // Scheduling keeps the timer alive: the pointer from create is dropped at once, yet the
    // callback still runs.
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
    // The owner is held weakly; once it is gone the timer becomes invalid instead of calling back.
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
        // Atomic because it is written on a pool thread and read on the main thread.
        offMain = !MainQueue::isMainThread();
        MainQueue::defer([&] { backOnMain = MainQueue::isMainThread(); });
    });
    PUMP_UNTIL(backOnMain);
    EXPECT_TRUE(offMain);
}

TEST(BackgroundQueue, WorkStillRunsWhileEveryThreadWaitsForTheUser)
{
    // More waiting tasks than the pool has threads: without the blocking scope the last task would
    // never start, as when several fingerprint prompts stay unanswered.
    const int waiters = static_cast<int>(std::max(4u, std::thread::hardware_concurrency())) + 2;
    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    int waiting = 0;
    for (int i = 0; i < waiters; ++i) {
        BackgroundQueue::runOffMain([&] {
            // With this scope alive, the test expects the pool to go on starting further tasks
            // while this one waits.
            BackgroundQueue::BlockingScope scope;
            std::unique_lock guard(lock);
            ++waiting;
            changed.notify_all();
            // Bounded at 20 s, so a pool that never released the waiters cannot hang the suite for
            // good.
            changed.wait_for(guard, 20s, [&] { return released; });
            --waiting;
            changed.notify_all();
        });
    }
    auto ran = std::make_shared<std::atomic<bool>>(false);
    BackgroundQueue::runOffMain([ran] { *ran = true; });
    // Results are kept and asserted only after the waiters are released, so a failed wait still
    // lets every task finish before these locals go away.
    bool allWaited = hybridtest::pumpUntil([&] { std::lock_guard guard(lock); return waiting == waiters; });
    bool otherWorkRan = hybridtest::pumpUntil([&] { return ran->load(); });
    {
        std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    std::unique_lock guard(lock);
    // Waits for every task to leave its wait before the locals it references go out of scope.
    changed.wait_for(guard, 20s, [&] { return waiting == 0; });
    EXPECT_TRUE(allWaited);
    EXPECT_TRUE(otherWorkRan);
    EXPECT_EQ(waiting, 0);
}

namespace {

// The threads of this process that carry `name`.
int threadsNamed(const std::string& name)
{
    int count = 0;
    std::error_code error;
    // The error code stops a missing /proc from throwing; the loop then counts nothing.
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        // Each task's comm file holds its thread name on one line.
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

// Ends the test program with a message when a step that must return at once blocks instead, so a
// regression fails within seconds rather than hanging the suite.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit = 10s)
        : m_thread([this, what = std::move(what), limit] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                std::fprintf(stderr, "blocked for %lld s: %s\n", static_cast<long long>(limit.count()), what.c_str());
                // _Exit ends the process at once, without running destructors that could block on
                // the stuck step.
                std::_Exit(1);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            // Set under the mutex, so the watchdog cannot miss the change between its check and
            // its wait.
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished { false };
    std::thread m_thread;
};

// Waits (bounded, without pumping the main loop) until `condition` holds.
bool waitOffLoop(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s)
{
    // Spins with yield instead of pumping, for waits during which no main-thread work may run.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}

TEST(SerialQueue, RunsItsWorkOneAtATimeInOrderEvenAfterItIsReleased)
{
    auto queue = SerialQueue::create("scanQR");
    EXPECT_EQ(queue->label(), "scanQR");
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    std::atomic<int> done = 0;
    for (int i = 0; i < 50; ++i)
        queue->async([&, i] {
            // A count above 1 would mean two tasks overlapped.
            if (++running > 1)
                overlapped = true;
            // Spinning widens each task's window, so that an overlap is likely to show.
            for (int spin = 0; spin < 100; ++spin)
                std::this_thread::yield();
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
            ++done;
        });
    {
        // The release must return promptly while up to 50 tasks are still queued.
        Watchdog watchdog("releasing a queue with work still queued");
        queue.reset(); // the queued work runs on without it
    }
    // Waited off the loop, since the tasks need nothing from the main thread.
    ASSERT_TRUE(waitOffLoop([&] { return done == 50; }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueue, ReleasedOnTheMainThreadWhileATaskWaitsForTheMainThread)
{
    auto queue = SerialQueue::create("hopToMain");
    std::atomic<bool> waiting = false;
    std::atomic<bool> finished = false;
    bool ranOnMain = false;
    queue->async([&] {
        waiting = true;
        MainQueue::runAndWait([&] { ranOnMain = MainQueue::isMainThread(); });
        finished = true;
    });
    // A second task that would have to wait behind the first one.
    std::atomic<bool> secondRan = false;
    queue->async([&] { secondRan = true; });
    // The first task is now inside runAndWait and needs the main thread to go on.
    ASSERT_TRUE(waitOffLoop([&] { return waiting.load(); }));
    {
        Watchdog watchdog("releasing a queue on the main thread while its task waits for the main thread");
        // If releasing waited for the queue's thread, this would deadlock: that thread needs the
        // main thread, which is the one releasing.
        queue.reset();
    }
    PUMP_UNTIL(finished && secondRan);
    EXPECT_TRUE(ranOnMain);
    // The queue's thread must end once both tasks are done, even though the queue was released
    // first.
    PUMP_UNTIL(threadsNamed("hopToMain") == 0);
}

TEST(SerialQueue, ReleasedOnItsOwnThreadAndItsThreadEndsOnceTheWorkIsDone)
{
    auto queue = SerialQueue::create("releaseSelf");
    std::weak_ptr<SerialQueue> weak = queue;
    std::atomic<bool> releasedOffMain = false;
    std::atomic<bool> wasLast = false;
    std::atomic<bool> goOn = false;
    // The task captures a strong reference as self, so after the test's reset it holds the last
    // one.
    queue->async([&, self = queue]() mutable {
        // Holds the queue's last reference once the test lets go of its own.
        ASSERT_TRUE(waitOffLoop([&] { return goOn.load(); }));
        Watchdog watchdog("releasing a queue inside its own task");
        self.reset();
        // Expired right after the reset proves that this task dropped the last reference and
        // destroyed the queue from its own thread.
        wasLast = weak.expired();
        releasedOffMain = !MainQueue::isMainThread();
    });
    // Checked while the first task blocks on goOn, so the queue's thread is certainly running.
    EXPECT_EQ(threadsNamed("releaseSelf"), 1) << "the queue's thread carries its label";
    queue.reset();
    goOn = true;
    PUMP_UNTIL(releasedOffMain.load());
    EXPECT_TRUE(wasLast);
    PUMP_UNTIL(threadsNamed("releaseSelf") == 0);

    // A queue that runs dry lets its thread go, and starts a new one for later work.
    auto again = SerialQueue::create("idleQueue");
    std::atomic<int> ran = 0;
    again->async([&] { ++ran; });
    // Pumped until the thread is gone after each task, showing that an idle queue ends its thread
    // and a new one serves the later task.
    PUMP_UNTIL(ran == 1 && threadsNamed("idleQueue") == 0);
    again->async([&] { ++ran; });
    PUMP_UNTIL(ran == 2 && threadsNamed("idleQueue") == 0);
}
