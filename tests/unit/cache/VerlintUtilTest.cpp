/*
 * Tests the cache plug-in's removeWebviewCache action and how it reads the exit flag from the
 * first argument. RecordingServices stands in for the shell: it records calls into an event list
 * and keeps handed-over work so a test can run it later. TestableVerlintUtil replaces cache
 * clearing and process ending with entries in that same shared list, so one list shows the order
 * of both. A death test then runs the plain plug-in to check the real exit.
 */
#include "Plugins/cache/VerlintUtil.h"
#include "kestrin/PluginCommand.h"
#include "kestrin/ShellServices.h"
#include "platform/foundation/Log.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Records what the plug-in asks of the shell instead of doing it.
class RecordingServices : public kestrin::ShellServices {
public:
    // The work is kept, not run, so a test can run it later as the background queue would.
    void runOffMain(std::function<void()> work) override
    {
        events->push_back("runOffMain");
        handedOver.push_back(std::move(work));
    }
    void sendResult(const kestrin::CallResult&, const std::string& callbackRef) override
    {
        events->push_back("sendResult " + callbackRef);
    }
    void evaluateScript(const std::string& js) override { events->push_back("evaluateScript " + js); }

    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
    std::vector<std::function<void()>> handedOver;
};

class TestableVerlintUtil : public VerlintUtil {
public:
    explicit TestableVerlintUtil(std::shared_ptr<std::vector<std::string>> events)
        : m_events(std::move(events))
    {
    }

protected:
    void clearSharedCache() override { m_events->push_back("clearSharedCache"); }
    void endProcess(int status) override { m_events->push_back("endProcess " + std::to_string(status)); }

private:
    std::shared_ptr<std::vector<std::string>> m_events;
};

kestrin::PluginCommand removeCommand(json args)
{
    return kestrin::PluginCommand("Cache1", "VerlintUtil", "removeWebviewCache", std::move(args), "Cache");
}

TEST(VerlintUtilExitFlag, ReadsArgumentZeroAsABoolean)
{
    struct Case {
        json args;
        bool expected;
    };
    // The cases expect only a one-element array to count. Booleans count as they are and numbers
    // when not zero. Strings count by their first character after spaces, tabs, one sign and any
    // zeros: y, Y, t, T or 1 to 9 give true. A newline first, two signs, empty text, null, nested
    // values and binary give false.
    const Case cases[] = {
        { json::array({ true }), true },
        { json::array({ false }), false },
        { json::array({ 1 }), true },
        { json::array({ -3 }), true },
        { json::array({ 0.5 }), true },
        { json::array({ 0 }), false },
        { json::array({ 0.0 }), false },
        { json::array({ "yes" }), true },
        { json::array({ "Y" }), true },
        { json::array({ "true" }), true },
        { json::array({ "T" }), true },
        { json::array({ "1" }), true },
        { json::array({ "9 lives" }), true },
        { json::array({ "  \t+007" }), true },
        { json::array({ "-0y" }), true },
        { json::array({ "false" }), false },
        { json::array({ "no" }), false },
        { json::array({ "0" }), false },
        { json::array({ "000" }), false },
        { json::array({ "+-1" }), false },
        { json::array({ "0.9" }), false },
        { json::array({ "\n1" }), false },
        { json::array({ "" }), false },
        { json::array({ "   " }), false },
        { json::array({ nullptr }), false },
        { json::array({ json::array({ true }) }), false },
        { json::array({ json::object({ { "exit", true } }) }), false },
        { json::array({ json::binary({ 1 }) }), false },
        { json::array(), false },
        { json::array({ false, true }), false },
        { json::object(), false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.args.dump());
        EXPECT_EQ(VerlintUtil::exitFlag(test.args), test.expected);
    }
}

// The action logs, hands the clearing to the background, ends the process only for a true flag, and
// never answers the page.
TEST(VerlintUtilRemoveWebviewCache, HandsOverTheClearingAndEndsOnlyOnATrueFlag)
{
    hybridtest::TempDir dir;
    auto log = dir / "log.txt";
    ASSERT_TRUE(platform::Log::setFile(log));

    struct Case {
        json args;
        bool ends;
    };
    const Case cases[] = {
        { json::array({ true }), true },
        { json::array({ "yes" }), true },
        { json::array({ 1 }), true },
        { json::array({ false }), false },
        { json::array({ 0 }), false },
        { json::array({ "false" }), false },
        { json::array({ nullptr }), false },
        { json::array(), false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.args.dump());
        // A new services object and plug-in per case keep the events and handed-over work to this
        // case alone.
        auto services = std::make_shared<RecordingServices>();
        auto plugin = std::make_shared<TestableVerlintUtil>(services->events);
        plugin->attach(services);
        // The log is read before and after the call, and only the text this call appended is
        // compared.
        std::ifstream before(log);
        std::string previous((std::istreambuf_iterator<char>(before)), {});

        EXPECT_TRUE(plugin->execute("removeWebviewCache", removeCommand(test.args)));

        std::ifstream after(log);
        std::string written((std::istreambuf_iterator<char>(after)), {});
        EXPECT_EQ(written.substr(previous.size()), "Kestrin iOS Cache.clear() called.\n");
        std::vector<std::string> expected { "runOffMain" };
        // endProcess follows runOffMain at once, before the handed-over clearing has run. The
        // expected list holds no sendResult, so any answer to the page would make it differ.
        if (test.ends)
            expected.push_back("endProcess 0");
        EXPECT_EQ(*services->events, expected);

        // The block handed over empties the cache when the background queue runs it.
        ASSERT_EQ(services->handedOver.size(), 1u);
        services->handedOver.front()();
        EXPECT_EQ(services->events->back(), "clearSharedCache");
    }
}

TEST(VerlintUtilRemoveWebviewCache, TwoCallsHandOverTwoClearings)
{
    auto services = std::make_shared<RecordingServices>();
    auto plugin = std::make_shared<TestableVerlintUtil>(services->events);
    plugin->attach(services);
    // Neither call ends the process, and each hands over its own clearing.
    plugin->execute("removeWebviewCache", removeCommand(json::array({ false })));
    plugin->execute("removeWebviewCache", removeCommand(json::array()));
    EXPECT_EQ(services->handedOver.size(), 2u);
}

// The real ending: status 0, at once, without waiting for the clearing handed over.
TEST(VerlintUtilDeathTest, TrueFlagEndsTheProcessWithStatusZero)
{
    // The threadsafe style runs the death test in a freshly started copy of the test binary rather
    // than a fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The plain VerlintUtil is used, so ending is real; _Exit(3) runs only if it was not, and
    // would fail the status 0 check. The pattern is matched against the child's standard error.
    EXPECT_EXIT(
        {
            auto services = std::make_shared<RecordingServices>();
            auto plugin = std::make_shared<VerlintUtil>();
            plugin->attach(services);
            plugin->execute("removeWebviewCache", removeCommand(json::array({ true })));
            std::_Exit(3);
        },
        testing::ExitedWithCode(0), "Kestrin iOS Cache.clear\\(\\) called\\.");
}

}
