/*
 * Exercises the command registry and the responder that carries a handler's answer back. Each test
 * collects answers through a responder whose sink records the JSON answer and whether it arrived
 * on the thread that built the responder. The first test lets a handler re-register its own name
 * while it runs and then checks that an unregistered name answers with an error. The second
 * answers from a worker thread and pumps the loop until the answer is delivered.
 */
#include "platform/device/ControlCommands.h"

#include "tests/support/LoopPump.h"

#include <gtest/gtest.h>
#include <thread>

using nlohmann::json;
using platform::ControlCommands;
using platform::ControlResponder;

namespace {

// Each responder from responder() appends to these two vectors in step, so index i of each
// describes the same answer.
struct Answers {
    std::vector<json> list;
    std::vector<bool> onMainThread;
    ControlResponder responder()
    {
        auto mainThread = std::this_thread::get_id();
        return ControlResponder("/work", [this, mainThread](const json& answer) {
            list.push_back(answer);
            onMainThread.push_back(std::this_thread::get_id() == mainThread);
        });
    }
};

}

TEST(ControlCommands, DispatchesToTheRegisteredHandlerWhichMayReplaceItself)
{
    Answers answers;
    ControlCommands::registerCommand("swap", [](const std::vector<std::string>& args, ControlResponder respond) {
        // Replacing the handler while it runs affects only the next dispatch; this call still
        // answers with its own args.
        ControlCommands::registerCommand("swap", [](const std::vector<std::string>&, ControlResponder again) { again.ok("second"); });
        respond.ok(args);
    });
    ControlCommands::dispatch("swap", { "a" }, answers.responder());
    ControlCommands::dispatch("swap", {}, answers.responder());
    ControlCommands::unregisterCommand("swap");
    EXPECT_FALSE(ControlCommands::hasCommand("swap"));
    ControlCommands::dispatch("swap", {}, answers.responder());

    ASSERT_EQ(answers.list.size(), 3u);
    EXPECT_EQ(answers.list[0], json({ { "ok", true }, { "result", { "a" } } }));
    EXPECT_EQ(answers.list[1]["result"], "second");
    EXPECT_EQ(answers.list[2], json({ { "ok", false }, { "error", "unknown command \"swap\"" } }));
}

TEST(ControlResponder, AnAnswerFromAWorkerIsSentOnTheMainThread)
{
    Answers answers;
    auto responder = answers.responder();
    EXPECT_EQ(responder.cwd(), "/work");
    // An empty failure message is answered with a generic error text, as the expectation below
    // shows.
    std::thread([responder] { responder.fail(""); }).join();
    // answered() is already true once the worker has joined, even though delivery still waits for
    // the loop.
    EXPECT_TRUE(responder.answered());
    PUMP_UNTIL(!answers.list.empty());
    EXPECT_EQ(answers.list[0], json({ { "ok", false }, { "error", "the command failed" } }));
    EXPECT_TRUE(answers.onMainThread[0]);
}
