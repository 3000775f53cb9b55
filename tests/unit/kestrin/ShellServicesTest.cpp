/*
 * Checks how ShellServices delivers results and background work, using a FakeServices that records
 * each evaluated answer. Results sent from any thread are evaluated only when the main loop is
 * pumped, in the order they were sent. Refused callback identifiers evaluate nothing. Without a
 * view controller, lookups give empty answers, and runOffMain runs its block away from the main
 * thread.
 */
#include "FakeServices.h"
#include "platform/runloop/MainQueue.h"
#include "tests/support/LoopPump.h"

#include <gtest/gtest.h>
#include <thread>

using namespace kestrin;
using kestrintest::answer;
using kestrintest::FakeServices;

TEST(ShellServices, SendResultFromAnotherThreadIsEvaluatedOnTheMainThreadInOrder)
{
    auto services = std::make_shared<FakeServices>();
    std::thread worker([&] {
        services->sendResult(CallResult::textResult(ResultStatus::Ok, std::string("one")), "Svc1");
        services->sendResult(CallResult::textResult(ResultStatus::Ok, std::string("two")), "Svc2");
    });
    worker.join();
    // The worker has already joined, yet nothing is recorded, so evaluation is queued to the main
    // thread rather than run inline.
    EXPECT_TRUE(services->recorded().empty()) << "nothing may run on the worker thread";
    PUMP_UNTIL(services->recorded().size() == 2);
    EXPECT_EQ(services->recorded()[0], answer(ResultStatus::Ok, "one", "Svc1"));
    EXPECT_EQ(services->recorded()[1], answer(ResultStatus::Ok, "two", "Svc2"));
}

TEST(ShellServices, RefusedIdentifiersEvaluateNothing)
{
    auto services = std::make_shared<FakeServices>();
    // One identifier holds a quote followed by script, and the other has 101 characters. They are
    // sent from the main thread and from a worker so that both paths are checked. The 50 ms pump
    // gives any queued evaluation time to show up.
    services->sendResult(CallResult::statusResult(ResultStatus::Ok), "x\");alert(1);//");
    std::thread worker([&] { services->sendResult(CallResult::statusResult(ResultStatus::Ok), std::string(101, 'a')); });
    worker.join();
    hybridtest::pumpFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(services->recorded().empty());
}

TEST(ShellServices, WithoutAViewControllerLookupsAnswerNothing)
{
    auto services = ShellServices::create();
    EXPECT_EQ(services->findPlugin("Any"), nullptr);
    EXPECT_TRUE(services->preferences().empty());
    EXPECT_FALSE(services->settingForKey("ErrorUrl"));
    services->evaluateScript("1");  // no page: nothing happens, nothing crashes
}

TEST(ShellServices, RunOffMainRunsOnAnotherThread)
{
    auto services = ShellServices::create();
    std::atomic<bool> ran { false };
    std::atomic<bool> onMain { true };
    services->runOffMain([&] {
        onMain = platform::MainQueue::isMainThread();
        ran = true;
    });
    PUMP_UNTIL(ran.load());
    EXPECT_FALSE(onMain.load());
}
