#include "Plugins/fingerprint/TouchID.h"
#include "kestrin/ShellServices.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/ClassLookup.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/localauth/BiometrySensor.h"
#include "platform/localauth/LAContext.h"
#include "platform/runloop/MainQueue.h"
#include "platform/security/Keychain.h"
#include "tests/support/FileText.h"
#include "tests/unit/localauth/LocalAuthFixture.h"

#include <atomic>
#include <sqlite3.h>
#include <fstream>

using kestrin::PluginCommand;
using nlohmann::json;
using platform::PromptAnswer;

namespace {

// Records every answer.
class RecordingServices : public kestrin::ShellServices {
public:
    void sendResult(const kestrin::CallResult& result, const std::string& callbackRef) override
    {
        std::lock_guard lock(mutex);
        answers.push_back({ callbackRef, static_cast<int>(result.status()), result.messageOrNull() });
    }

    struct Answer {
        std::string callbackRef;
        int status;
        json message;
    };

    std::optional<Answer> answerFor(const std::string& callbackRef)
    {
        std::lock_guard lock(mutex);
        for (auto& answer : answers) {
            if (answer.callbackRef == callbackRef)
                return answer;
        }
        return std::nullopt;
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return answers.size();
    }

    std::mutex mutex;
    std::vector<Answer> answers;
};

// The real context, recording whether anything reached it on the main thread; it can also lose its
// domain state after a successful check.
class WatchedContext : public platform::LAContext {
public:
    static inline std::atomic<int> callsOnMain { 0 };
    static inline bool withoutDomainState { false };

    bool canEvaluatePolicy(platform::LAPolicy policy, std::optional<platform::Error>* error) override
    {
        callsOnMain += platform::MainQueue::isMainThread();
        return LAContext::canEvaluatePolicy(policy, error);
    }
    void evaluatePolicy(platform::LAPolicy policy, const std::string& reason, Reply reply) override
    {
        callsOnMain += platform::MainQueue::isMainThread();
        LAContext::evaluatePolicy(policy, reason, std::move(reply));
    }
    std::optional<std::vector<uint8_t>> evaluatedPolicyDomainState() const override
    {
        return withoutDomainState ? std::nullopt : LAContext::evaluatedPolicyDomainState();
    }
};

struct TouchIDTest : LocalAuthFixture {
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    std::shared_ptr<TouchID> plugin = std::make_shared<TouchID>();
    int nextId { 1 };

    void SetUp() override
    {
        LocalAuthFixture::SetUp();
        std::filesystem::create_directories(dir / "App.app/en.lproj");
        std::ofstream(dir / "App.app/en.lproj/Localizable.strings") << "\"UNLOCK_ACCESS_TO_LOCKED_FATURE\" = \"Unlock the feature\";\n";
        ASSERT_TRUE(platform::Bundle::setMainBundle(dir / "App.app"));
        platform::FileManager::setHomeDirectory(dir / "home");
        ASSERT_TRUE(platform::Log::setFile(dir / "log.txt"));
        WatchedContext::callsOnMain = 0;
        WatchedContext::withoutDomainState = false;
        platform::ClassLookup::registerClass<platform::LAContext>("LAContext", [] { return std::make_shared<WatchedContext>(); });
        plugin->attach(services);
    }

    void TearDown() override
    {
        EXPECT_EQ(WatchedContext::callsOnMain.load(), 0) << "local authentication was called on the main thread";
        platform::LAContext::registerClass();
        LocalAuthFixture::TearDown();
    }

    // Runs a page action; answers its callback identifier.
    std::string call(const std::string& action, json args = json::array())
    {
        std::string id = "TouchID" + std::to_string(nextId++);
        EXPECT_TRUE(plugin->execute(action, PluginCommand(id, "TouchID", action, std::move(args), "TouchID")));
        return id;
    }

    RecordingServices::Answer answerOf(const std::string& id)
    {
        hybridtest::pumpUntil([&] { return services->answerFor(id).has_value(); });
        auto answer = services->answerFor(id);
        return answer.value_or(RecordingServices::Answer { id, -1, "no answer" });
    }

    std::string logText() { return hybridtest::readFile(dir / "log.txt"); }

    // What the preferences file holds now, read afresh from disk.
    std::optional<std::string> storedState()
    {
        return platform::UserDefaults(platform::UserDefaults::standard().filePath()).stringForKey(TouchID::domainStateKey);
    }
};

json errorDictionary(long code, const char* description)
{
    return { { "code", code }, { "localizedDescription", description } };
}

}

// isAvailable: Ok with no message when the policy can be evaluated; otherwise the check's error as an
// object of exactly "code" and "localizedDescription"; no facility: Error with no message.
TEST_F(TouchIDTest, IsAvailableAnswers)
{
    struct Case {
        json settings;
        int status;
        json message;
    };
    const Case cases[] = {
        { json::object(), 1, nullptr },
        { { { "biometry", { { "fingers", json::array() } } } }, 9, errorDictionary(-7, "No identities are enrolled.") },
        { { { "biometry", { { "sensor", false } } } }, 9, errorDictionary(-6, "Biometry is not available on this device.") },
        { { { "passcodeSet", false } }, 9, errorDictionary(-5, "Passcode not set.") },
        { { { "biometry", { { "lockout", true } } } }, 9, errorDictionary(-8, "Biometry is locked out.") },
        { { { "missingClasses", { "LAContext" } } }, 9, nullptr },
    };
    for (const auto& c : cases) {
        setSettings({ { "biometry", nullptr }, { "passcodeSet", nullptr }, { "missingClasses", nullptr } });
        setSettings(c.settings);
        auto answer = answerOf(call("isAvailable"));
        EXPECT_EQ(answer.status, c.status) << c.settings;
        EXPECT_EQ(answer.message, c.message) << c.settings;
    }
}

// The first call with nothing stored answers false, the same enrolment false, a changed one true and
// then false again; the stored text is written after every call that compares. A failed check answers
// the error's description and leaves the stored text alone.
TEST_F(TouchIDTest, DidFingerprintDatabaseChangeSequence)
{
    auto expectedState = [] { return platform::Base64::encode(platform::BiometrySensor::domainState(platform::BiometrySensor::current())); };
    // The answer leaves before the state is stored: each call is over once its write is on disk. Every
    // write replaces the file, so a new inode tells it apart from the one before, even when the stored
    // text stays the same.
    auto fileIdentity = [] {
        struct stat info {};
        return ::stat(platform::UserDefaults::standard().filePath().c_str(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    auto changed = [&] {
        const ino_t before = fileIdentity();
        auto answer = answerOf(call("didFingerprintDatabaseChange"));
        EXPECT_EQ(answer.status, 1);
        EXPECT_TRUE(hybridtest::pumpUntil([&] { return fileIdentity() != before && storedState() == expectedState(); }));
        return answer.message;
    };
    ASSERT_FALSE(storedState());
    EXPECT_EQ(changed(), false);
    EXPECT_EQ(changed(), false);
    ASSERT_TRUE(platform::BiometrySensor::enrol());
    EXPECT_EQ(changed(), true);
    EXPECT_EQ(changed(), false);

    // Written also when unchanged: the file, gone from the disk, is there again after the call.
    const auto kept = storedState();
    std::filesystem::remove(platform::UserDefaults::standard().filePath());
    ASSERT_FALSE(storedState());
    EXPECT_EQ(changed(), false);
    EXPECT_EQ(storedState(), kept);

    setSettings({ { "biometry", { { "fingers", json::array() } } } });
    auto failed = answerOf(call("didFingerprintDatabaseChange"));
    EXPECT_EQ(failed.status, 9);
    EXPECT_EQ(failed.message, "No identities are enrolled.");
    EXPECT_EQ(storedState(), kept);
}

// A context without the domain-state facility (before system version 9.0) answers false and never
// reads or writes the stored text; so does a successful check that leaves no state.
TEST_F(TouchIDTest, NoDomainStateAnswersFalseAndStoresNothing)
{
    platform::UserDefaults::standard().setObject("seeded", TouchID::domainStateKey);
    platform::UserDefaults::standard().synchronize();
    setSettings({ { "systemVersion", "8.4" } });
    for (int i = 0; i < 2; ++i) {
        auto answer = answerOf(call("didFingerprintDatabaseChange"));
        EXPECT_EQ(answer.status, 1);
        EXPECT_EQ(answer.message, false);
    }
    EXPECT_EQ(storedState(), "seeded");

    setSettings({ { "systemVersion", "12.0" } });
    WatchedContext::withoutDomainState = true;
    auto answer = answerOf(call("didFingerprintDatabaseChange"));
    EXPECT_EQ(answer.status, 1);
    EXPECT_EQ(answer.message, false);
    EXPECT_EQ(storedState(), "seeded");

    setSettings({ { "missingClasses", { "LAContext" } } });
    auto missing = answerOf(call("didFingerprintDatabaseChange"));
    EXPECT_EQ(missing.status, 9);
    EXPECT_TRUE(missing.message.is_null());
}

// verifyFingerprint reads the item guarded by user presence with the string table's prompt: a finger
// or the passcode answers Ok, a cancel or no match the key chain's status. Each call adds the item
// again (the second add fails) and still shows the prompt.
TEST_F(TouchIDTest, VerifyFingerprintThroughTheKeychainPrompt)
{
    struct Case {
        PromptAnswer answer;
        int status;
        json message;
    };
    const Case cases[] = {
        { PromptAnswer::Match, 1, nullptr },
        { PromptAnswer::Cancel, 9, errorDictionary(-128, "The operation couldn\u2019t be completed. (NSOSStatusErrorDomain error -128.)") },
        { PromptAnswer::NoMatch, 9, errorDictionary(-25293, "The operation couldn\u2019t be completed. (NSOSStatusErrorDomain error -25293.)") },
        { PromptAnswer::Passcode, 1, nullptr },
    };
    for (const auto& c : cases) {
        auto id = call("verifyFingerprint", { "a prompt from the page is ignored" });
        ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::shownPrompt().has_value(); }));
        auto shown = *platform::AuthenticationPrompts::shownPrompt();
        EXPECT_EQ(shown["kind"], "keychain");
        EXPECT_EQ(shown["reason"], "Unlock the feature");
        ASSERT_TRUE(platform::AuthenticationPrompts::answer(c.answer));
        auto answer = answerOf(id);
        EXPECT_EQ(answer.status, c.status) << platform::promptAnswerName(c.answer);
        EXPECT_EQ(answer.message, c.message) << platform::promptAnswerName(c.answer);
    }
    EXPECT_EQ(TouchID::keyChainServiceName(), "org.example.fingertest.TouchIDPlugin");
    platform::SecDictionary item {
        { std::string(platform::kSecClass), std::string(platform::kSecClassGenericPassword) },
        { std::string(platform::kSecAttrAccount), std::string("TouchIDKey") },
        { std::string(platform::kSecAttrService), TouchID::keyChainServiceName() },
    };
    EXPECT_EQ(platform::Keychain::countMatching(item), 1u);
    // The item is guarded by user presence, readable only while the device is unlocked and only on
    // it; reading its attributes here asks a stand-in for the user, who passes.
    platform::Keychain::setUserPresenceHandler([](const platform::SecAccessControl&, const std::string&) { return platform::errSecSuccess; });
    item[std::string(platform::kSecReturnAttributes)] = true;
    item[std::string(platform::kSecReturnData)] = true;
    platform::SecItemResult stored;
    const platform::OSStatus read = platform::SecItemCopyMatching(item, &stored);
    platform::Keychain::setUserPresenceHandler(&platform::LocalAuthentication::checkUserPresence);
    ASSERT_EQ(read, platform::errSecSuccess);
    auto guard = std::get<platform::SecAccessControlRef>(stored.attributes->at(std::string(platform::kSecAttrAccessControl)));
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->protection(), platform::kSecAttrAccessibleWhenUnlockedThisDeviceOnly);
    EXPECT_EQ(guard->flags(), platform::kSecAccessControlUserPresence);
    EXPECT_EQ(stored.data->size(), 13u);
    auto log = logText();
    auto validated = log.find("Fingerprint or device passcode validated.");
    EXPECT_NE(validated, std::string::npos) << log;
    EXPECT_NE(log.find("Fingerprint or device passcode could not be validated. Status -128."), std::string::npos) << log;
    EXPECT_NE(log.find("Fingerprint or device passcode could not be validated. Status -25293."), std::string::npos) << log;
}

// When the add fails, the read that follows finds no item and shows no prompt: the page gets the key
// chain's status as "code".
TEST_F(TouchIDTest, VerifyFingerprintAfterAFailedAddAnswersTheKeyChainStatus)
{
    // The key chain's file refuses every new row.
    ASSERT_EQ(platform::Keychain::countMatching({ { std::string(platform::kSecClass), std::string(platform::kSecClassGenericPassword) } }), 0u);
    platform::Keychain::close();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "keychain.sqlite").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON items BEGIN SELECT RAISE(ABORT, 'refused'); END;", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    auto answer = answerOf(call("verifyFingerprint"));
    EXPECT_EQ(answer.status, 9);
    EXPECT_EQ(answer.message, errorDictionary(-25300, "The operation couldn\u2019t be completed. (NSOSStatusErrorDomain error -25300.)"));
    EXPECT_EQ(platform::AuthenticationPrompts::pendingCount(), 0u);
    EXPECT_NE(logText().find("Fingerprint or device passcode could not be validated. Status -25300."), std::string::npos) << logText();
}

// When the item's access control cannot be made, the two lines are logged in order and the page gets
// the biometric verification's answer on the same callback.
TEST_F(TouchIDTest, AccessControlFailureFallsBackToBiometricVerification)
{
    setSettings({ { "accessControlFails", true } });
    auto id = call("verifyFingerprint");
    ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::shownPrompt().has_value(); }));
    auto shown = *platform::AuthenticationPrompts::shownPrompt();
    EXPECT_EQ(shown["kind"], "biometric");
    EXPECT_EQ(shown["reason"], "Unlock the feature");
    EXPECT_EQ(shown["fallbackTitle"], "Enter Password");
    ASSERT_TRUE(platform::AuthenticationPrompts::answer(PromptAnswer::Fallback));
    auto answer = answerOf(id);
    EXPECT_EQ(answer.status, 9);
    EXPECT_EQ(answer.message, errorDictionary(-3, "Fallback authentication mechanism selected."));

    auto log = logText();
    auto cannotStore = log.find("Can't store identifier 'TouchIDKey' in the KeyChain: Error Domain=NSOSStatusErrorDomain Code=-50 ");
    auto trouble = log.find("Keychain trouble. Falling back to verifyFingerprintWithCustomPasswordFallback.");
    ASSERT_NE(cannotStore, std::string::npos) << log;
    ASSERT_NE(trouble, std::string::npos) << log;
    EXPECT_LT(cannotStore, trouble);
}

// The biometric verification: every answer of the prompt reaches the page, only "code" telling the
// failures apart; the label at index 1 titles the fallback button when it is text (an empty text hides
// the button), and anything else leaves the system's title.
TEST_F(TouchIDTest, BiometricVerificationAnswersAndLabels)
{
    struct Answer {
        PromptAnswer answer;
        int status;
        json message;
    };
    const Answer answers[] = {
        { PromptAnswer::Match, 1, nullptr },
        { PromptAnswer::NoMatch, 9, errorDictionary(-1, "Authentication failed.") },
        { PromptAnswer::Cancel, 9, errorDictionary(-2, "Canceled by user.") },
        { PromptAnswer::Fallback, 9, errorDictionary(-3, "Fallback authentication mechanism selected.") },
    };
    for (const char* action : { "verifyFingerprintWithCustomPasswordFallback", "verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel" }) {
        for (const auto& a : answers) {
            auto id = call(action, { "ignored", "Use PIN" });
            ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::shownPrompt().has_value(); }));
            EXPECT_EQ((*platform::AuthenticationPrompts::shownPrompt())["reason"], "Unlock the feature");
            ASSERT_TRUE(platform::AuthenticationPrompts::answer(a.answer));
            auto answer = answerOf(id);
            EXPECT_EQ(answer.status, a.status) << action << " " << platform::promptAnswerName(a.answer);
            EXPECT_EQ(answer.message, a.message) << action << " " << platform::promptAnswerName(a.answer);
        }
    }

    struct Label {
        json args;
        json fallbackTitle;
    };
    const Label labels[] = {
        { json::array(), "Enter Password" },
        { { "x" }, "Enter Password" },
        { { "x", nullptr }, "Enter Password" },
        { { "x", 5 }, "Enter Password" },
        { { "x", "" }, nullptr },
        { { "x", "Use PIN" }, "Use PIN" },
    };
    for (const auto& l : labels) {
        auto id = call("verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel", l.args);
        ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::shownPrompt().has_value(); }));
        EXPECT_EQ((*platform::AuthenticationPrompts::shownPrompt())["fallbackTitle"], l.fallbackTitle) << l.args;
        ASSERT_TRUE(platform::AuthenticationPrompts::answer(PromptAnswer::Cancel));
        EXPECT_EQ(answerOf(id).status, 9);
    }

    setSettings({ { "biometry", { { "lockout", true } } } });
    auto locked = answerOf(call("verifyFingerprintWithCustomPasswordFallback"));
    EXPECT_EQ(locked.status, 9);
    EXPECT_EQ(locked.message, "Biometry is locked out.");
    setSettings({ { "missingClasses", { "LAContext" } } });
    auto missing = answerOf(call("verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel", { "x", "y" }));
    EXPECT_EQ(missing.status, 9);
    EXPECT_TRUE(missing.message.is_null());
}

// Without an entry in the string table the prompt reads the key itself.
TEST_F(TouchIDTest, PromptWithoutAStringTableEntryIsTheKey)
{
    std::filesystem::remove(dir / "App.app/en.lproj/Localizable.strings");
    ASSERT_TRUE(platform::Bundle::setMainBundle(dir / "App.app"));
    auto id = call("verifyFingerprintWithCustomPasswordFallback");
    ASSERT_TRUE(hybridtest::pumpUntil([] { return platform::AuthenticationPrompts::shownPrompt().has_value(); }));
    EXPECT_EQ((*platform::AuthenticationPrompts::shownPrompt())["reason"], "UNLOCK_ACCESS_TO_LOCKED_FATURE");
    ASSERT_TRUE(platform::AuthenticationPrompts::answer(PromptAnswer::Match));
    EXPECT_EQ(answerOf(id).status, 1);
}
