#include "tests/unit/localauth/LocalAuthFixture.h"

#include "platform/device/ControlCommands.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/localauth/BiometryCommand.h"
#include "platform/localauth/BiometrySensor.h"
#include "platform/localauth/LAContext.h"
#include "platform/runloop/MainQueue.h"
#include "platform/security/SecItem.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/SystemPromptView.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

#include <atomic>
#include <thread>

using nlohmann::json;
using platform::PromptAnswer;

namespace {

using LocalAuthTest = LocalAuthFixture;

struct Reply {
    std::atomic<bool> done { false };
    bool success { false };
    std::optional<platform::Error> error;
    bool onMainThread { true };
};

// Evaluates the biometric policy from a background thread, as callers do.
std::shared_ptr<Reply> evaluate(std::shared_ptr<platform::LAContext> context, const std::string& reason)
{
    auto reply = std::make_shared<Reply>();
    std::thread([context, reason, reply] {
        context->evaluatePolicy(platform::LAPolicyDeviceOwnerAuthenticationWithBiometrics, reason,
            [reply](bool success, std::optional<platform::Error> error) {
                reply->success = success;
                reply->error = error;
                reply->onMainThread = platform::MainQueue::isMainThread();
                reply->done = true;
            });
    }).detach();
    return reply;
}

// Runs one control command and waits for its answer.
json control(const std::vector<std::string>& args)
{
    json answer;
    platform::ControlResponder responder(".", [&](const json& sent) { answer = sent; });
    platform::ControlCommands::dispatch("biometry", args, responder);
    hybridtest::pumpUntil([&] { return !answer.is_null(); }, std::chrono::seconds(15));
    return answer;
}

}

// The policy check names one reason, in a fixed order: sensor, passcode, enrolment, lockout.
TEST_F(LocalAuthTest, PolicyCheckGivesTheFirstReasonInItsOrder)
{
    struct Case {
        json settings;
        std::optional<long> code;
        const char* description;
    };
    const Case cases[] = {
        { json::object(), std::nullopt, "" },
        { { { "biometry", { { "sensor", false }, { "fingers", json::array() }, { "lockout", true } } }, { "passcodeSet", false } },
            platform::LAErrorBiometryNotAvailable, "Biometry is not available on this device." },
        { { { "biometry", { { "sensor", true }, { "fingers", json::array() }, { "lockout", true } } }, { "passcodeSet", false } },
            platform::LAErrorPasscodeNotSet, "Passcode not set." },
        { { { "biometry", { { "fingers", json::array() }, { "lockout", true } } }, { "passcodeSet", true } },
            platform::LAErrorBiometryNotEnrolled, "No identities are enrolled." },
        { { { "biometry", { { "fingers", { "a" } }, { "lockout", true } } } }, platform::LAErrorBiometryLockout, "Biometry is locked out." },
    };
    for (const auto& c : cases) {
        setSettings({ { "biometry", nullptr }, { "passcodeSet", nullptr } });
        setSettings(c.settings);
        auto context = platform::LAContext::create();
        std::optional<platform::Error> error;
        bool can = context->canEvaluatePolicy(platform::LAPolicyDeviceOwnerAuthenticationWithBiometrics, &error);
        EXPECT_EQ(can, !c.code) << c.settings;
        if (c.code) {
            ASSERT_TRUE(error) << c.settings;
            EXPECT_EQ(error->domain(), platform::LAErrorDomain);
            EXPECT_EQ(error->code(), *c.code);
            EXPECT_EQ(error->localizedDescription(), c.description);
            EXPECT_FALSE(context->evaluatedPolicyDomainState());
        } else {
            EXPECT_FALSE(error);
            EXPECT_TRUE(context->evaluatedPolicyDomainState());
        }
    }
}

// The domain state is a digest of the enrolled fingers: the same for the same set, after the settings
// are read again from the file too, and different after each enrol or unenrol.
TEST_F(LocalAuthTest, DomainStateFollowsTheEnrolledFingers)
{
    auto stateNow = [] {
        auto context = platform::LAContext::create();
        EXPECT_TRUE(context->canEvaluatePolicy(platform::LAPolicyDeviceOwnerAuthenticationWithBiometrics, nullptr));
        return context->evaluatedPolicyDomainState().value_or(std::vector<uint8_t>());
    };
    auto first = stateNow();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(stateNow(), first);

    auto reopened = platform::DeviceFolder::open(dir / "device");
    ASSERT_TRUE(reopened);
    platform::DeviceFolder::setCurrent(*reopened);
    EXPECT_EQ(stateNow(), first);
    platform::DeviceFolder::setCurrent(app.device);

    auto enrolled = platform::BiometrySensor::enrol();
    ASSERT_TRUE(enrolled) << enrolled.error();
    auto second = stateNow();
    EXPECT_NE(second, first);
    ASSERT_TRUE(platform::BiometrySensor::unenrol(*enrolled));
    EXPECT_EQ(stateNow(), first);
    EXPECT_EQ(platform::BiometrySensor::unenrol("no-such-finger").error(), "no enrolled finger \"no-such-finger\"");
    ASSERT_TRUE(platform::BiometrySensor::unenrol("all"));
    EXPECT_FALSE(platform::LAContext::create()->canEvaluatePolicy(platform::LAPolicyDeviceOwnerAuthenticationWithBiometrics, nullptr));
}

// A settings value of the wrong kind is an error that names the file and the key, not a silent default.
TEST_F(LocalAuthTest, BadBiometrySettingsAreNamed)
{
    auto parsed = platform::BiometrySensor::parse({ { "biometry", { { "fingers", "one" } } } }, "/d/settings.json");
    EXPECT_EQ(parsed.error(), "the device settings /d/settings.json: \"biometry\".\"fingers\" must be a list of finger identifiers (texts)");
    EXPECT_FALSE(platform::BiometrySensor::parse({ { "passcodeSet", "yes" } }).ok());
    EXPECT_FALSE(platform::BiometrySensor::parse({ { "biometry", { { "sensor", 1 } } } }).ok());
}

// The biometry settings are read at launch: a value of the wrong kind is named in the log then, before
// any fingerprint call.
TEST_F(LocalAuthTest, BadBiometrySettingsAreNamedAtLaunch)
{
    ASSERT_TRUE(platform::Log::setFile(dir / "log.txt"));
    const std::pair<json, const char*> cases[] = {
        { { { "biometry", { { "sensor", "yes" } } } }, "\"biometry\".\"sensor\" must be true or false" },
        { { { "biometry", { { "fingers", "one" } } } }, "\"biometry\".\"fingers\" must be a list" },
        { { { "passcodeSet", 1 } }, "\"passcodeSet\" must be true or false" },
    };
    for (const auto& [settings, reason] : cases) {
        setSettings({ { "biometry", nullptr }, { "passcodeSet", nullptr } });
        setSettings(settings);
        platform::NotificationCenter::defaultCenter().post(platform::ApplicationDidFinishLaunchingNotification,
            &platform::Application::sharedApplication());
        auto log = platform::FileManager::contentsAtPath(dir / "log.txt").value_or("");
        EXPECT_NE(log.find(app.device->settings().filePath().string() + ": " + reason), std::string::npos) << settings << "\n" << log;
    }
}

// `biometry enrol` and `unenrol` change only the enrolled fingers, on the settings file as it is now:
// keys written by hand since launch stay, and a file that cannot be read is refused and left alone.
TEST_F(LocalAuthTest, EnrolmentKeepsHandEditsOfTheSettingsFile)
{
    const auto file = app.device->settings().filePath();
    auto onDisk = [&] { return json::parse(platform::FileManager::contentsAtPath(file).value_or("null"), nullptr, false); };
    json edited = onDisk();
    edited["addedByHand"] = "kept";
    edited["biometry"]["lockout"] = true;
    ASSERT_TRUE(platform::FileManager::writeAtomically(file, edited.dump()));

    auto enrolled = control({ "enrol" });
    ASSERT_EQ(enrolled["ok"], true) << enrolled;
    const json fingers = { platform::BiometrySensor::defaultFinger, enrolled["result"]["enrolled"] };
    json expected = edited;
    expected["biometry"]["fingers"] = fingers;
    EXPECT_EQ(onDisk(), expected);
    ASSERT_EQ(control({ "unenrol", "all" })["ok"], true);
    expected["biometry"]["fingers"] = json::array();
    EXPECT_EQ(onDisk(), expected);

    ASSERT_TRUE(platform::FileManager::writeAtomically(file, "{\"biometry\": {"));
    auto refused = control({ "enrol" });
    EXPECT_EQ(refused["ok"], false) << refused;
    EXPECT_NE(refused.value("error", "").find(file.string()), std::string::npos) << refused;
    EXPECT_EQ(platform::FileManager::contentsAtPath(file), "{\"biometry\": {");
}

// A prompt takes a match only while a finger is enrolled: fingers removed while it shows leave it
// refusing the match, and its other answers still work.
TEST_F(LocalAuthTest, AMatchAfterTheFingersWereRemovedIsRefused)
{
    auto reply = evaluate(platform::LAContext::create(), "Fingers go");
    ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::shownPrompt().has_value(); }));
    ASSERT_EQ(control({ "unenrol", "all" })["ok"], true);
    auto match = control({ "match" });
    EXPECT_EQ(match["ok"], false) << match;
    EXPECT_EQ(match.value("error", ""), "no finger can match now: No identities are enrolled.") << match;
    EXPECT_FALSE(platform::AuthenticationPrompts::answer(PromptAnswer::Match));
    EXPECT_FALSE(reply->done.load());
    ASSERT_TRUE(platform::AuthenticationPrompts::shownPrompt());

    ASSERT_TRUE(platform::AuthenticationPrompts::answer(PromptAnswer::Cancel));
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return reply->done.load(); }));
    EXPECT_FALSE(reply->success);
    EXPECT_EQ(reply->error->code(), platform::LAErrorUserCancel);
}

// Each answer of the biometric prompt reaches the reply with the platform's code, off the main thread;
// the prompt shows the reason and the fallback title, the system's by default.
TEST_F(LocalAuthTest, BiometricPromptAnswersReachTheReply)
{
    struct Case {
        PromptAnswer answer;
        std::optional<long> code;
    };
    const Case cases[] = {
        { PromptAnswer::Match, std::nullopt },
        { PromptAnswer::NoMatch, platform::LAErrorAuthenticationFailed },
        { PromptAnswer::Cancel, platform::LAErrorUserCancel },
        { PromptAnswer::Fallback, platform::LAErrorUserFallback },
    };
    for (const auto& c : cases) {
        auto reply = evaluate(platform::LAContext::create(), "Open the vault");
        ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::shownPrompt().has_value(); }));
        auto shown = *platform::AuthenticationPrompts::shownPrompt();
        EXPECT_EQ(shown["kind"], "biometric");
        EXPECT_EQ(shown["reason"], "Open the vault");
        EXPECT_EQ(shown["fallbackTitle"], "Enter Password");
        EXPECT_EQ(shown["offersPasscode"], false);
        ASSERT_TRUE(platform::AuthenticationPrompts::answer(c.answer));
        ASSERT_TRUE(hybridtest::pumpUntil([&] { return reply->done.load(); }));
        EXPECT_EQ(reply->success, !c.code);
        EXPECT_FALSE(reply->onMainThread);
        if (c.code) {
            ASSERT_TRUE(reply->error);
            EXPECT_EQ(reply->error->code(), *c.code);
        }
    }
}

// An empty fallback title hides the button: the fallback answer is refused; a passcode is refused on
// the biometric prompt, and nothing at all when no prompt shows.
TEST_F(LocalAuthTest, PromptRefusesAnswersItDoesNotOffer)
{
    EXPECT_EQ(platform::AuthenticationPrompts::answer(PromptAnswer::Cancel).error(), "no prompt is shown");
    auto context = platform::LAContext::create();
    context->setLocalizedFallbackTitle("");
    auto reply = evaluate(context, "why");
    ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::shownPrompt().has_value(); }));
    EXPECT_TRUE((*platform::AuthenticationPrompts::shownPrompt())["fallbackTitle"].is_null());
    EXPECT_EQ(platform::AuthenticationPrompts::answer(PromptAnswer::Fallback).error(), "the prompt shown has no fallback button");
    EXPECT_EQ(platform::AuthenticationPrompts::answer(PromptAnswer::Passcode).error(), "the prompt shown offers no passcode");
    ASSERT_TRUE(platform::AuthenticationPrompts::answer(PromptAnswer::Cancel));
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return reply->done.load(); }));
    EXPECT_EQ(reply->error->code(), platform::LAErrorUserCancel);
}

// Prompts show one at a time, first in, first out; when the application ends, the shown and the
// waiting prompts and every later one are answered at once, so no thread waits for ever.
TEST_F(LocalAuthTest, PromptsQueueAndEndWithTheApplication)
{
    auto first = evaluate(platform::LAContext::create(), "first");
    ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::pendingCount() == 1; }));
    auto second = evaluate(platform::LAContext::create(), "second");
    ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::pendingCount() == 2; }));
    std::atomic<platform::OSStatus> keychainStatus { 1 };
    std::thread reader([&] { keychainStatus = platform::LocalAuthentication::checkUserPresence({ "x", 1 }, "third"); });
    ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::pendingCount() == 3; }));
    EXPECT_EQ((*platform::AuthenticationPrompts::shownPrompt())["reason"], "first");
    EXPECT_EQ((*platform::AuthenticationPrompts::shownPrompt())["waiting"], 2);
    ASSERT_TRUE(platform::AuthenticationPrompts::answer(PromptAnswer::Match));
    EXPECT_EQ((*platform::AuthenticationPrompts::shownPrompt())["reason"], "second");

    platform::Application::setTerminationHandler([](int) { });
    platform::Application::sharedApplication().terminate(0);
    platform::Application::setTerminationHandler({});
    reader.join();
    EXPECT_EQ(keychainStatus.load(), platform::errSecUserCanceled);
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return first->done && second->done; }));
    EXPECT_TRUE(first->success);
    EXPECT_EQ(second->error->code(), platform::LAErrorSystemCancel);
    EXPECT_EQ(platform::LocalAuthentication::checkUserPresence({ "x", 1 }, "later"), platform::errSecInteractionNotAllowed)
        << "on the main thread nothing waits";
    std::thread late([] { EXPECT_EQ(platform::LocalAuthentication::checkUserPresence({ "x", 1 }, "later"), platform::errSecUserCanceled); });
    late.join();
}

// The key chain's prompt: a finger or the passcode opens the item, a cancel or a finger that does not
// match keeps it shut, each with the key chain's status; a device without a passcode or a usable
// sensor shows nothing and fails.
TEST_F(LocalAuthTest, UserPresenceReadOfAGuardedItem)
{
    std::string error;
    auto guard = platform::SecAccessControlCreateWithFlags(platform::kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
        platform::kSecAccessControlUserPresence, &error);
    ASSERT_TRUE(guard) << error;
    platform::SecDictionary item {
        { std::string(platform::kSecClass), std::string(platform::kSecClassGenericPassword) },
        { std::string(platform::kSecAttrAccount), std::string("acct") },
        { std::string(platform::kSecAttrService), std::string("svc") },
    };
    auto added = item;
    added[std::string(platform::kSecAttrAccessControl)] = guard;
    added[std::string(platform::kSecValueData)] = std::string("v");
    ASSERT_EQ(platform::SecItemAdd(added, nullptr), platform::errSecSuccess);
    auto query = item;
    query[std::string(platform::kSecUseOperationPrompt)] = std::string("Read it");

    struct Case {
        PromptAnswer answer;
        platform::OSStatus status;
    };
    const Case cases[] = {
        { PromptAnswer::Match, platform::errSecSuccess },
        { PromptAnswer::Passcode, platform::errSecSuccess },
        { PromptAnswer::Cancel, platform::errSecUserCanceled },
        { PromptAnswer::NoMatch, platform::errSecAuthFailed },
    };
    for (const auto& c : cases) {
        std::atomic<platform::OSStatus> status { 1 };
        std::atomic<bool> done { false };
        std::thread reader([&] { status = platform::SecItemCopyMatching(query, nullptr); done = true; });
        ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::shownPrompt().has_value(); }));
        auto shown = *platform::AuthenticationPrompts::shownPrompt();
        EXPECT_EQ(shown["kind"], "keychain");
        EXPECT_EQ(shown["reason"], "Read it");
        EXPECT_EQ(shown["offersPasscode"], true);
        EXPECT_EQ(platform::AuthenticationPrompts::answer(PromptAnswer::Fallback).error(), "the prompt shown has no fallback button");
        ASSERT_TRUE(platform::AuthenticationPrompts::answer(c.answer));
        reader.join();
        EXPECT_EQ(status.load(), c.status) << platform::promptAnswerName(c.answer);
    }

    setSettings({ { "passcodeSet", false } });
    platform::OSStatus status = 1;
    std::thread([&] { status = platform::SecItemCopyMatching(query, nullptr); }).join();
    EXPECT_EQ(status, platform::errSecAuthFailed);
}

// The prompt is system UI: above a presented screen and above views added later, answered by a tap
// on its buttons or on the sensor glyph, and gone once answered.
TEST_F(LocalAuthTest, PromptIsDrawnAboveEverythingAndAnsweredByTaps)
{
    auto window = platform::Window::create({ 0, 0, 320, 568 });
    window->setRootViewController(platform::ViewController::create());
    window->makeKeyAndVisible();

    auto reply = evaluate(platform::LAContext::create(), "Tap me");
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return window->subviews().size() == 2; }));
    auto prompt = std::dynamic_pointer_cast<platform::SystemPromptView>(window->subviews().back());
    ASSERT_TRUE(prompt);
    EXPECT_TRUE(window->isSystemView(*prompt));
    EXPECT_EQ(prompt->content().title, "Touch ID for \u201CFinger Test\u201D");
    EXPECT_EQ(prompt->content().message, "Tap me");
    ASSERT_EQ(prompt->buttons().size(), 2u);
    EXPECT_EQ(prompt->buttons()[0]->title(), "Enter Password");
    EXPECT_EQ(prompt->buttons()[1]->title(), "Cancel");

    window->addSubview(platform::View::create({ 0, 0, 320, 568 }));
    EXPECT_EQ(window->subviews().back(), prompt) << "a view added later lies below the prompt";

    auto glyph = prompt->glyph();
    ASSERT_TRUE(glyph);
    auto centre = glyph->convertPointToView({ glyph->bounds().width() / 2, glyph->bounds().height() / 2 }, nullptr);
    EXPECT_EQ(window->sendTap(centre), glyph);
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return reply->done.load(); }));
    EXPECT_TRUE(reply->success);
    EXPECT_FALSE(prompt->superview());

    auto cancelled = evaluate(platform::LAContext::create(), "Cancel me");
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return window->subviews().size() == 3; }));
    auto second = std::dynamic_pointer_cast<platform::SystemPromptView>(window->subviews().back());
    ASSERT_TRUE(second);
    auto cancel = second->buttons().back();
    window->sendTap(cancel->convertPointToView({ 5, 5 }, nullptr));
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return cancelled->done.load(); }));
    EXPECT_EQ(cancelled->error->code(), platform::LAErrorUserCancel);
    window->setRootViewController(nullptr);
}

// `biometry` reports the state and the prompt; an answer given before a prompt shows waits for it;
// enrol and unenrol change the domain state; bad words get the usage.
TEST_F(LocalAuthTest, BiometryCommand)
{
    auto status = control({});
    ASSERT_EQ(status["ok"], true) << status;
    EXPECT_EQ(status["result"]["fingers"], json::array({ platform::BiometrySensor::defaultFinger }));
    EXPECT_EQ(status["result"]["available"], true);
    EXPECT_TRUE(status["result"]["prompt"].is_null());
    const auto domainState = status["result"]["domainState"];

    json answered;
    platform::ControlResponder responder(".", [&](const json& sent) { answered = sent; });
    platform::ControlCommands::dispatch("biometry", { "fallback" }, responder);
    auto reply = evaluate(platform::LAContext::create(), "Waited for");
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return reply->done.load(); }));
    EXPECT_EQ(answered["result"]["answered"], "fallback") << answered;
    EXPECT_EQ(answered["result"]["prompt"]["reason"], "Waited for");
    EXPECT_EQ(reply->error->code(), platform::LAErrorUserFallback);

    auto enrolled = control({ "enrol" });
    ASSERT_EQ(enrolled["ok"], true) << enrolled;
    EXPECT_EQ(enrolled["result"]["fingers"].size(), 2u);
    EXPECT_NE(control({})["result"]["domainState"], domainState);
    EXPECT_EQ(control({ "unenrol", enrolled["result"]["enrolled"].get<std::string>() })["result"]["fingers"].size(), 1u);
    EXPECT_EQ(control({})["result"]["domainState"], domainState);
    EXPECT_EQ(control({ "unenrol" })["result"]["fingers"], json::array());
    EXPECT_EQ(control({})["result"]["unavailable"]["code"], platform::LAErrorBiometryNotEnrolled);
    EXPECT_EQ(control({ "shake" })["ok"], false);
}
