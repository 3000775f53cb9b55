/*
 * Tests of the queue that reads a page's JSON batch of calls and runs each call on the plug-in
 * named by its service. Each call is [callback id, service, action, arguments], and every answer
 * is a script that FakeServices records and the tests compare with the answer() helper. The
 * fixture attaches a RecordingPlugin to the fake services under the service "Rec", puts it in
 * their map, and gives the queue a function that returns those services. enqueueMessage has run
 * the batch when it returns, since each test checks the calls and answers right after it.
 */
#include "FakeServices.h"
#include "kestrin/CallQueue.h"
#include "kestrin/PluginRegistry.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace kestrin;
using kestrintest::answer;
using kestrintest::FakeServices;
using nlohmann::json;

namespace {

// Records each call as "action:callback id", so the tests can see the order of calls. echo keeps a
// copy of its command and answers Ok with its argument list, fail throws, and again enqueues a
// further call while it runs.
class RecordingPlugin : public ShellPlugin {
public:
    RecordingPlugin()
    {
        registerAction("echo", &RecordingPlugin::echo);
        registerAction("fail", &RecordingPlugin::fail);
        // The expected order is "again:Rec1", then "again-done", then "echo:Rec9", which shows the
        // inner call waited for this action to return.
        registerAction("again", [this](const PluginCommand& command) {
            calls.push_back("again:" + command.callbackRef());
            // A page call made from inside an action runs after it, not inside it.
            queue->enqueueMessage(R"([["Rec9","Rec","echo",["inner"]]])");
            calls.push_back("again-done");
        });
    }
    void echo(const PluginCommand& command)
    {
        calls.push_back(command.action() + ":" + command.callbackRef());
        lastCommand = std::make_shared<PluginCommand>(command);
        shellServices()->sendResult(CallResult::listResult(ResultStatus::Ok, command.argList()), command.callbackRef());
    }
    void fail(const PluginCommand&) { throw std::runtime_error("boom"); }

    std::vector<std::string> calls;
    std::shared_ptr<PluginCommand> lastCommand;
    std::shared_ptr<CallQueue> queue;
};

class CallQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        services = std::make_shared<FakeServices>();
        plugin = std::make_shared<RecordingPlugin>();
        // The last two arguments are the service name that calls use and the class name that
        // PluginCommand::className reports.
        plugin->attach(services, {}, {}, "Rec", "RecordingPlugin");
        services->plugins["Rec"] = plugin;
        // The services are looked up through the function when a call runs, not captured at
        // creation.
        queue = CallQueue::create([this] { return services; });
        // The plug-in needs the queue only for its again action; it is set after both exist.
        plugin->queue = queue;
    }

    std::shared_ptr<FakeServices> services;
    std::shared_ptr<RecordingPlugin> plugin;
    std::shared_ptr<CallQueue> queue;
};

}

TEST_F(CallQueueTest, RunsABatchInOrderWithArgumentsOfEveryKind)
{
    // Non-ASCII text, integers, floats, booleans, null and nested lists and objects all reach the
    // plug-in and come back in the answer unchanged.
    json args = json::array({ "é ✓ 😀", 1, -2.5, true, nullptr, json::array({ 1, "x" }), json { { "k", json { { "n", 0 } } } } });
    json batch = json::array({ json::array({ "Rec1", "Rec", "echo", args }), json::array({ "Rec2", "Rec", "echo", json::array() }) });
    queue->enqueueMessage(batch.dump());

    EXPECT_EQ(plugin->calls, (std::vector<std::string> { "echo:Rec1", "echo:Rec2" }));
    EXPECT_EQ(plugin->lastCommand->className(), "RecordingPlugin");
    EXPECT_EQ(services->recorded(), (std::vector<std::string> { answer(ResultStatus::Ok, args, "Rec1"), answer(ResultStatus::Ok, json::array(), "Rec2") }));
}

TEST_F(CallQueueTest, BytesFromThePageReachThePluginAsBinary)
{
    // The page sends bytes as an object keyed by a NUL followed by kestrin:bytes; by the time the
    // plug-in sees them they are binary, so ArgKind::Data accepts them.
    queue->enqueueMessage(std::string(R"([["Rec1","Rec","echo",[{")") + "\\u0000kestrin:bytes" + R"(":"AP8="}]]])");
    ASSERT_TRUE(plugin->lastCommand);
    EXPECT_EQ(plugin->lastCommand->argumentAt(0, nullptr, ArgKind::Data), json::binary({ 0, 255 }));
}

TEST_F(CallQueueTest, UnknownServiceUnknownActionAndThrowingActionAreAnsweredWithErrors)
{
    // An unknown service gives ClassNotFound, an unknown action gives InvalidAction, and a
    // throwing action gives Error naming the action rather than the exception text.
    queue->enqueueMessage(R"([["Nope1","Nope","echo",[]],["Rec2","Rec","missing",[]],["Rec3","Rec","fail",[]],["Rec4","Rec","echo",[4]]])");
    auto scripts = services->recorded();
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], answer(ResultStatus::ClassNotFound, "Class not found: Nope", "Nope1"));
    EXPECT_EQ(scripts[1], answer(ResultStatus::InvalidAction, "Invalid action: missing", "Rec2"));
    EXPECT_EQ(scripts[2], answer(ResultStatus::Error, "action \"fail\" failed", "Rec3"));
    // The queue goes on after each of them.
    EXPECT_EQ(scripts[3], answer(ResultStatus::Ok, json::array({ 4 }), "Rec4"));
}

TEST_F(CallQueueTest, MalformedMessagesAreLoggedAndAnsweredWhenTheyNameACallback)
{
    // None of these yields a readable callback id: empty text, text that is not JSON, an object, a
    // numeric id, an entry that is not a list and an empty entry. Nothing is answered and nothing
    // runs.
    const char* unanswerable[] = { "", "not json", "{\"a\":1}", "[[1,\"Rec\",\"echo\",[]]]", "[42]", "[[]]" };
    for (const char* message : unanswerable)
        queue->enqueueMessage(message);
    EXPECT_TRUE(services->recorded().empty());
    EXPECT_TRUE(plugin->calls.empty());

    // Once the id is readable, a bad entry is answered with JsonError and the calls after it still
    // run.
    queue->enqueueMessage(R"([["Rec1","Rec","echo","not a list"],["Rec2",5,"echo",[]],["Rec3","Rec","echo",[3]]])");
    auto scripts = services->recorded();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[0], answer(ResultStatus::JsonError, "malformed call: the arguments are not a list", "Rec1"));
    EXPECT_EQ(scripts[1], answer(ResultStatus::JsonError, "malformed call: service and action must be texts", "Rec2"));
    EXPECT_EQ(scripts[2], answer(ResultStatus::Ok, json::array({ 3 }), "Rec3"));
}

TEST_F(CallQueueTest, ACallNestedTooDeepFailsAloneAndTheRestOfItsBatchRuns)
{
    // nested(3) gives "[[[7]]]".
    auto nested = [](int levels) { return std::string(levels, '[') + "7" + std::string(levels, ']'); };
    // The batch, the call and the argument list are three levels; the bound is 256 in all.
    std::string atBound = nested(CallQueue::MaximumNesting - 3);
    // Rec1 nests 70000 levels and Rec3 nests 300 inside an object; both exceed the bound. Rec2's
    // arguments are atBound itself, so echo answers with json::parse(atBound).
    std::string message = R"([["Rec1","Rec","echo",[)" + nested(70000) + R"(]],["Rec2","Rec","echo",)" + atBound
        + R"(],["Rec3","Rec","echo",[{"a":)" + nested(300) + R"(}]],["Rec4","Rec","echo",[4]]])";
    queue->enqueueMessage(message);

    auto scripts = services->recorded();
    ASSERT_EQ(scripts.size(), 4u);
    std::string refusal = "malformed call: the call is nested more than " + std::to_string(CallQueue::MaximumNesting) + " levels deep";
    // Refusals are answered while the batch is read, the calls that run after it.
    EXPECT_EQ(scripts[0], answer(ResultStatus::JsonError, refusal, "Rec1"));
    EXPECT_EQ(scripts[1], answer(ResultStatus::JsonError, refusal, "Rec3"));
    EXPECT_EQ(scripts[2], answer(ResultStatus::Ok, json::parse(atBound), "Rec2"));
    EXPECT_EQ(scripts[3], answer(ResultStatus::Ok, json::array({ 4 }), "Rec4"));
}

// Each lone half becomes U+FFFD, written as EF BF BD, wherever it sits: at the end of a text, at
// its start, or in an object key. A whole pair becomes one four-byte character.
TEST_F(CallQueueTest, HalfASurrogatePairIsReadAsAReplacementCharacterAndFailsNoOtherCall)
{
    // As JSON.stringify writes text cut through an emoji: the lone half as an escape.
    queue->enqueueMessage(R"([["Rec1","Rec","echo",["ab\ud83d"]],["Rec2","Rec","echo",["\uDE00x","\ud83d\ude00"]],)"
                          R"(["Rec3","Rec","echo",["\\ud800","\\\ud800"]],["Rec4","Rec","echo",[{"k\udbff":1}]]])");
    auto scripts = services->recorded();
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], answer(ResultStatus::Ok, json::array({ "ab\xEF\xBF\xBD" }), "Rec1"));
    EXPECT_EQ(scripts[1], answer(ResultStatus::Ok, json::array({ "\xEF\xBF\xBDx", "\xF0\x9F\x98\x80" }), "Rec2"));
    // An escaped backslash followed by "ud800" is text, not an escape.
    EXPECT_EQ(scripts[2], answer(ResultStatus::Ok, json::array({ "\\ud800", "\\\xEF\xBF\xBD" }), "Rec3"));
    EXPECT_EQ(scripts[3], answer(ResultStatus::Ok, json::array({ json { { "k\xEF\xBF\xBD", 1 } } }), "Rec4"));
}

// The first message is cut off in its second call and the second holds bad names, yet the log
// shows neither the page's arguments nor an unescaped line break. Control characters are written
// as \n, \r and \x00 inside quotes, and a 5,000,000-byte name is replaced by its size, keeping the
// log under 2000 bytes.
TEST_F(CallQueueTest, LogLinesCarryNoPageArgumentsAndNoForgedOrHugeNames)
{
    hybridtest::TempDir dir;
    ASSERT_TRUE(platform::Log::setFile(dir / "log.txt"));
    queue->enqueueMessage(R"([["Rec1","Rec","echo",["card PIN 4711"]],["Rec2","Rec",)");
    queue->enqueueMessage(R"([["Nope1","Nope\nkestrin: forged","echo",[]],["Rec2","Rec","missing\r\u0000",[]],["X3",")" + std::string(5'000'000, 'x')
        + R"(","echo",[]],["Rec4","Rec",7,["card PIN 4711"]]])");
    auto log = platform::FileManager::contentsAtPath(dir / "log.txt").value_or("");
    EXPECT_EQ(log.find("4711"), std::string::npos) << log;
    EXPECT_EQ(log.find("\nkestrin: forged"), std::string::npos) << log;
    EXPECT_NE(log.find("\"Nope\\nkestrin: forged\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"missing\\r\\x00\""), std::string::npos) << log;
    EXPECT_LT(log.size(), 2000u) << "a 5 MB name is cut";
    EXPECT_NE(log.find("(5000000 bytes)"), std::string::npos) << log.substr(0, 2000);
}

// The queue runs the inner echo only after again has returned.
TEST_F(CallQueueTest, CallsMadeDuringAnActionRunAfterIt)
{
    queue->enqueueMessage(R"([["Rec1","Rec","again",[]]])");
    EXPECT_EQ(plugin->calls, (std::vector<std::string> { "again:Rec1", "again-done", "echo:Rec9" }));
}

// Each make builds a new instance, and a throwing factory or an unknown name gives null instead of
// an exception. The registry is reached through static calls and lives for the whole process, so
// the test removes the names it added.
TEST(PluginRegistry, MakesRegisteredClassesAndContainsFactoriesThatThrow)
{
    PluginRegistry::registerClass<RecordingPlugin>("TestRecording");
    PluginRegistry::registerClass("TestThrowing", []() -> std::shared_ptr<ShellPlugin> { throw std::runtime_error("no"); });
    EXPECT_TRUE(std::dynamic_pointer_cast<RecordingPlugin>(PluginRegistry::make("TestRecording")));
    EXPECT_NE(PluginRegistry::make("TestRecording"), PluginRegistry::make("TestRecording"));
    EXPECT_EQ(PluginRegistry::make("TestThrowing"), nullptr);
    EXPECT_EQ(PluginRegistry::make("TestUnknown"), nullptr);
    PluginRegistry::unregisterClass("TestRecording");
    PluginRegistry::unregisterClass("TestThrowing");
    EXPECT_FALSE(PluginRegistry::hasClass("TestRecording"));
}
