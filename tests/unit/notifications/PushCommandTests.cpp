/*
 * Tests for the push command, which reads a payload file from a working folder and delivers it to
 * the application as a phone would in a chosen state. runPush sends each command through a
 * ControlResponder and pumps the run loop until the JSON answer arrives. The fixture's shared log
 * then shows which delegate callbacks ran and in what state. Tables of cases cover argument
 * parsing, the route taken for each state, mode, system version and centre delegate, refused
 * inputs and permission settings. Separate tests cover the device token issued through
 * PushService.
 */
#include "NotificationsFixture.h"

#include "platform/device/ControlCommands.h"
#include "platform/foundation/FileManager.h"
#include "platform/notifications/PushCommand.h"
#include "platform/notifications/PushPayload.h"
#include "platform/notifications/PushService.h"
#include "tests/support/LoopPump.h"

using nlohmann::json;
using platform::ApplicationState;
using platform::PushCommand;

namespace {

// A visible payload with an alert, a sound and one extra top-level key. Tests expect the delegates
// to receive this whole object as userInfo.
const json payload = { { "aps", { { "alert", "Hello" }, { "sound", "default" } } }, { "orderId", 42 } };

struct PushCommandTest : NotificationsFixture {
    // Runs `push` as devicectl would, from `dir` as its working folder, and waits for the answer.
    json runPush(std::vector<std::string> args)
    {
        // Stays empty until the responder's callback runs, which may be on a later loop turn.
        std::optional<json> answer;
        platform::ControlResponder respond(dir.path(), [&](const json& sent) { answer = sent; });
        PushCommand::run(args, respond);
        EXPECT_TRUE(hybridtest::pumpUntil([&] { return answer.has_value(); }));
        // Without an answer this returns a null json, so the caller's checks fail instead of
        // throwing on a missing value.
        return answer.value_or(json());
    }

    void writePayload(const std::string& name, const std::string& text)
    {
        // ASSERT only leaves this helper, so the calling test goes on even after a failed write.
        ASSERT_TRUE(platform::FileManager::writeAtomically(dir / name, text));
    }
};

TEST(PushCommandArguments, ParsesTheFileStateAndOneMode)
{
    // Options may follow the file. --reply takes the next word as the reply text and selects Reply
    // mode, and --action names the action.
    auto parsed = PushCommand::parseArguments({ "p.json", "--state", "background", "--reply", "Yes", "--action", "answer" });
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->file, "p.json");
    EXPECT_EQ(parsed->state, ApplicationState::Background);
    EXPECT_EQ(parsed->mode, PushCommand::Mode::Reply);
    EXPECT_EQ(parsed->replyText, "Yes");
    EXPECT_EQ(parsed->actionIdentifier, "answer");

    // The file need not come first, and without --state the parsed state stays empty.
    parsed = PushCommand::parseArguments({ "--tap", "p.json" });
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->mode, PushCommand::Mode::Tap);
    EXPECT_FALSE(parsed->state.has_value());

    // Each refused argument list is paired with a substring its error must contain. The rows cover
    // no file, two files, an option missing its value, an unknown state, two modes together,
    // --action without --tap or --reply, an empty action and an unknown option.
    const std::pair<std::vector<std::string>, const char*> refused[] = {
        { {}, "usage" },
        { { "--tap" }, "usage" },
        { { "a.json", "b.json" }, "one payload file" },
        { { "a.json", "--state" }, "--state needs" },
        { { "a.json", "--state", "asleep" }, "unknown state" },
        { { "a.json", "--show", "--tap" }, "cannot be combined" },
        { { "a.json", "--reply" }, "--reply needs" },
        { { "a.json", "--action", "x" }, "--action goes with" },
        { { "a.json", "--tap", "--action", "" }, "--action needs" },
        { { "a.json", "--loud" }, "unknown option --loud" },
    };
    for (const auto& [args, error] : refused) {
        auto result = PushCommand::parseArguments(args);
        ASSERT_FALSE(result.ok()) << error;
        EXPECT_NE(result.error().find(error), std::string::npos) << result.error();
    }
}

TEST_F(PushCommandTest, EachRouteCallsTheCallbacksAPhoneWouldInItsState)
{
    // One route: the options added after the file name, the systemVersion setting, whether the
    // centre has a delegate, the callbacks expected in the shared log and the state the
    // application is left in.
    struct Case {
        std::vector<std::string> options;
        const char* systemVersion;
        bool centreDelegate;
        std::vector<std::string> callbacks;
        const char* finalState;
    };
    // Reading the rows: --show while active on 12.0 with a centre delegate logs willPresent then
    // remote, but on 9.3 or without a centre delegate it logs only remote. A tap from background
    // on 10.0 logs the response while inactive and ends active; on 9.3 or without a centre
    // delegate the tap goes to remote instead, also while inactive. Plain arrivals keep the
    // requested state.
    const Case cases[] = {
        { { "--state", "active" }, "12.0", true, { "remote active" }, "active" },
        { { "--state", "inactive" }, "12.0", true, { "remote inactive" }, "inactive" },
        { { "--state", "background" }, "12.0", true, { "remote background" }, "background" },
        { { "--state", "active", "--show" }, "12.0", true, { "willPresent active", "remote active" }, "active" },
        { { "--state", "active", "--show" }, "9.3", true, { "remote active" }, "active" },
        { { "--state", "active", "--show" }, "12.0", false, { "remote active" }, "active" },
        { { "--state", "background", "--tap" }, "10.0", true, { "response inactive" }, "active" },
        { { "--state", "active", "--tap" }, "12.0", true, { "response active" }, "active" },
        { { "--state", "background", "--tap" }, "9.3", true, { "remote inactive" }, "active" },
        { { "--state", "background", "--tap" }, "12.0", false, { "remote inactive" }, "active" },
        { { "--state", "inactive", "--reply", "Yes" }, "12.0", true, { "response inactive" }, "active" },
    };
    for (const auto& c : cases) {
        callbacks.clear();
        setSettings({ { "systemVersion", c.systemVersion } });
        auto& centre = platform::UserNotificationCenter::currentNotificationCenter();
        // Set in every case because an earlier row may have cleared the centre delegate.
        if (c.centreDelegate)
            centre.setDelegate(centreDelegate);
        else
            centre.setDelegate({});
        writePayload("p.json", payload.dump());
        std::vector<std::string> args { "p.json" };
        args.insert(args.end(), c.options.begin(), c.options.end());

        json answer = runPush(args);
        // Labels each failure with the full argument list and system version, since every row uses
        // the same file.
        std::string label = json(args).dump() + " on " + c.systemVersion;
        ASSERT_EQ(answer["ok"], true) << label << answer.dump();
        EXPECT_EQ(callbacks, c.callbacks) << label;
        EXPECT_EQ(answer["result"]["state"], c.finalState) << label;
        // Checks the application's own state as well as the reported one, so the answer must agree
        // with what the application holds.
        EXPECT_EQ(RecordingAppDelegate::stateName(platform::Application::sharedApplication()), c.finalState) << label;
    }
}

TEST_F(PushCommandTest, AnswerCarriesTheCompletionValuesAndTheNotificationAsDelivered)
{
    writePayload("p.json", payload.dump());
    json answer = runPush({ "p.json", "--state", "active", "--show" });
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    // The answer names the callbacks in order and carries each completion value: 7 from the centre
    // recorder and 0 from the application recorder.
    EXPECT_EQ(answer["result"]["callbacks"], json({ "willPresent", "remoteNotification" }));
    EXPECT_EQ(answer["result"]["presentationOptions"], 7);
    EXPECT_EQ(answer["result"]["fetchResult"], 0);
    ASSERT_EQ(centreDelegate->presented.size(), 1u);
    // The centre receives the whole payload as userInfo and takes the body from aps.alert.
    EXPECT_EQ(centreDelegate->presented[0].request.content.userInfo, payload);
    EXPECT_EQ(centreDelegate->presented[0].request.content.body, "Hello");
    ASSERT_EQ(appDelegate->remote.size(), 1u);
    EXPECT_EQ(appDelegate->remote[0], payload);

    // A tap without --action uses the default action identifier and delivers a plain response, not
    // a text-input one.
    answer = runPush({ "p.json", "--tap" });
    EXPECT_EQ(answer["result"]["actionIdentifier"], std::string(platform::NotificationResponse::DefaultActionIdentifier));
    EXPECT_EQ(answer["result"]["responseCompleted"], true);
    ASSERT_EQ(centreDelegate->responses.size(), 1u);
    EXPECT_EQ(dynamic_cast<const platform::TextInputNotificationResponse*>(centreDelegate->responses[0].get()), nullptr);

    // A reply delivers a text-input response that carries the typed text, the chosen action and
    // the original payload.
    answer = runPush({ "p.json", "--reply", "On my way", "--action", "answer" });
    EXPECT_EQ(answer["result"]["actionIdentifier"], "answer");
    ASSERT_EQ(centreDelegate->responses.size(), 2u);
    auto* reply = dynamic_cast<const platform::TextInputNotificationResponse*>(centreDelegate->responses[1].get());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->userText(), "On my way");
    EXPECT_EQ(reply->notification().request.content.userInfo, payload);
}

TEST_F(PushCommandTest, AnswerWaitsForACompletionCalledLater)
{
    appDelegate->answerRemote = false;
    writePayload("p.json", payload.dump());
    std::optional<json> answer;
    platform::ControlResponder respond(dir.path(), [&](const json& sent) { answer = sent; });
    // With answerRemote false the application recorder keeps the completion, so after 100 ms of
    // pumping the command has still not answered.
    PushCommand::run({ "p.json" }, respond);
    hybridtest::pumpFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(appDelegate->heldCompletion);
    appDelegate->heldCompletion(0);
    appDelegate->heldCompletion(5); // a second call is ignored
    PUMP_UNTIL(answer.has_value());
    // The answer reports the first value passed to the completion.
    EXPECT_EQ((*answer)["result"]["fetchResult"], 0);
}

TEST_F(PushCommandTest, RefusedPushesDeliverNothingAndLeaveTheStateAlone)
{
    // One valid file plus one file for each refusal reason, written once and used by the rows
    // below.
    writePayload("good.json", payload.dump());
    writePayload("array.json", "[1]");
    writePayload("noaps.json", R"({"alert":"x"})");
    writePayload("broken.json", "{");
    // Valid JSON with an aps entry, but the 5000-byte pad pushes its compact form over 4096 bytes.
    writePayload("big.json", json({ { "aps", json::object() }, { "pad", std::string(5000, 'x') } }).dump());
    // One byte over MaximumFileSize. The row below expects the error to report 262145 bytes, so
    // that limit is 262144.
    writePayload("huge.json", std::string(platform::PushPayload::MaximumFileSize + 1, ' '));
    // Small enough to read, but nested 100000 levels deep inside userInfo, for the --local path.
    writePayload("deeplocal.json", "{\"userInfo\":{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}}");
    struct Case {
        std::vector<std::string> args;
        json settings;
        const char* error;
    };
    // The last four rows have a valid payload. --show needs an active application, --reply needs
    // system version 10.0 or later, a tap needs permission, and a permission setting other than
    // granted or denied is itself an error.
    const Case cases[] = {
        { { "missing.json" }, {}, "no payload file" },
        { { "array.json", "--state", "background" }, {}, "not a JSON object" },
        { { "noaps.json", "--state", "background" }, {}, "no \"aps\" entry" },
        { { "broken.json" }, {}, "not JSON" },
        { { "big.json", "--state", "background" }, {}, "at most 4096" },
        { { "deeplocal.json", "--local" }, {}, "levels deep" },
        { { "huge.json", "--local" }, {}, "262145 bytes; at most 4096" },
        { { "/dev/zero" }, {}, "no payload file" }, // endless: never read
        { { "good.json", "--state", "background", "--show" }, {}, "needs the application to be active" },
        { { "good.json", "--state", "background", "--reply", "x" }, { { "systemVersion", "9.3" } }, "10.0 or later" },
        { { "good.json", "--state", "background", "--tap" }, { { "notifications", { { "permission", "denied" } } } }, "does not allow" },
        { { "good.json", "--tap" }, { { "notifications", { { "permission", "maybe" } } } }, "\"granted\" or \"denied\"" },
    };
    for (const auto& c : cases) {
        // Each case starts from system version 12.0 and a null notifications entry, which the
        // permission test treats as granted. The row's own settings are applied after that.
        setSettings({ { "systemVersion", "12.0" }, { "notifications", nullptr } });
        if (!c.settings.is_null())
            setSettings(c.settings);
        callbacks.clear();
        json answer = runPush(c.args);
        std::string label = json(c.args).dump();
        EXPECT_EQ(answer["ok"], false) << label;
        EXPECT_NE(answer.value("error", "").find(c.error), std::string::npos) << label << ": " << answer.dump();
        // No delegate is called, and the application stays active even when the row asked for
        // background, so a refused push changes no state.
        EXPECT_TRUE(callbacks.empty()) << label;
        EXPECT_EQ(platform::Application::sharedApplication().applicationState(), ApplicationState::Active) << label;
    }
}

TEST_F(PushCommandTest, SilentArrivalNeedsNoPermissionAndLocalNotificationsReachTheDelegate)
{
    setSettings({ { "notifications", { { "permission", "denied" } } } });
    writePayload("p.json", payload.dump());
    // A background arrival without --show or --tap succeeds although permission is denied.
    EXPECT_EQ(runPush({ "p.json", "--state", "background" })["ok"], true);

    writePayload("local.json", R"({"alertBody":"Reminder","userInfo":{"reminder":7}})");
    writePayload("badlocal.json", R"({"userInfo":"text"})");
    // --local reads alertBody and userInfo from the file and calls the application's
    // local-notification callback in the requested state.
    json answer = runPush({ "local.json", "--local", "--state", "active" });
    ASSERT_EQ(answer["ok"], true) << answer.dump();
    // The log holds both pushes because it is not cleared between them.
    EXPECT_EQ(callbacks, (std::vector<std::string> { "remote background", "local active" }));
    ASSERT_EQ(appDelegate->local.size(), 1u);
    EXPECT_EQ(appDelegate->local[0].alertBody, "Reminder");
    EXPECT_EQ(appDelegate->local[0].userInfo, json({ { "reminder", 7 } }));

    // A userInfo that is not an object is refused and reaches no delegate.
    answer = runPush({ "badlocal.json", "--local" });
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(appDelegate->local.size(), 1u);
}

TEST_F(PushCommandTest, PushServiceRegistersTheCommandAndHandsTheSameTokenEachTime)
{
    // install adds the push command to the process-wide command table, which is why the test
    // unregisters it at the end.
    platform::PushService::install();
    EXPECT_TRUE(platform::ControlCommands::hasCommand("push"));

    auto& application = platform::Application::sharedApplication();
    // Registration hands a 32-byte token to the application delegate on a later turn.
    application.registerForRemoteNotifications();
    EXPECT_TRUE(appDelegate->tokens.empty()) << "the token arrives on a later turn";
    PUMP_UNTIL(appDelegate->tokens.size() == 1);
    EXPECT_EQ(appDelegate->tokens[0].size(), 32u);
    EXPECT_TRUE(application.isRegisteredForRemoteNotifications());

    application.registerForRemoteNotifications();
    PUMP_UNTIL(appDelegate->tokens.size() == 2);
    // A second registration for the same bundle identifier hands back the same token.
    EXPECT_EQ(appDelegate->tokens[1], appDelegate->tokens[0]);
    EXPECT_TRUE(appDelegate->failures.empty());

    // An application package without an identifier gets no token.
    std::filesystem::create_directories(dir / "Anonymous.app");
    // With a bundle that has no identifier, registration reports a failure naming
    // CFBundleIdentifier instead of giving a token.
    ASSERT_TRUE(platform::Bundle::setMainBundle(dir / "Anonymous.app"));
    application.registerForRemoteNotifications();
    PUMP_UNTIL(appDelegate->failures.size() == 1);
    EXPECT_NE(appDelegate->failures[0].find("CFBundleIdentifier"), std::string::npos);
    platform::ControlCommands::unregisterCommand("push");
}

TEST_F(PushCommandTest, PermissionComesFromTheDeviceSettings)
{
    struct Case {
        json notifications;
        bool granted;
        bool error;
    };
    // A missing or empty notifications setting grants permission, and "denied" refuses without an
    // error. A non-string permission, or a notifications value that is not an object, refuses with
    // an error.
    const Case cases[] = {
        { nullptr, true, false },
        { json::object(), true, false },
        { { { "permission", "granted" } }, true, false },
        { { { "permission", "denied" } }, false, false },
        { { { "permission", true } }, false, true },
        { "denied", false, true },
    };
    for (const auto& c : cases) {
        setSettings({ { "notifications", nullptr } });
        if (!c.notifications.is_null())
            setSettings({ { "notifications", c.notifications } });
        std::optional<std::pair<bool, std::string>> answer;
        // Asks for kinds 7. On a grant authorizedKinds becomes 7, otherwise it becomes 0.
        platform::UserNotificationCenter::currentNotificationCenter().requestAuthorization(7,
            [&](bool granted, const std::string& error) { answer = { granted, error }; });
        EXPECT_FALSE(answer.has_value()) << "answered on a later turn";
        PUMP_UNTIL(answer.has_value());
        EXPECT_EQ(answer->first, c.granted) << c.notifications.dump();
        EXPECT_EQ(!answer->second.empty(), c.error) << c.notifications.dump();
        EXPECT_EQ(platform::UserNotificationCenter::currentNotificationCenter().authorizedKinds(), c.granted ? 7 : 0);
    }
}

}
