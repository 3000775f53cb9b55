#include "Plugins/crypto/Encryptor.h"
#include "CryptoFixtures.h"
#include "kestrin/CallResult.h"
#include "kestrin/PluginCommand.h"
#include "kestrin/ShellServices.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "tests/support/TempDir.h"
#include "platform/security/SecItem.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace cryptotest;
using kestrin::CallResult;
using kestrin::PluginCommand;
using kestrin::ResultStatus;

namespace {

// `openssl pkeyutl -encrypt -pkeyopt rsa_padding_mode:pkcs1` of "hello" under the test key.
const char* wrappedHello = "O/iQZzC85pduIdBsJya6RevkhvH02cnEh6ujsSiBtxNjIOY+TVQkcp/GTfyDwNDtd7s+UgLCTiQm7K0tx4kGZMRmj4SX"
                           "KkbviaXESYOWhMWgdNratTlYz18+rZFbu5GcpzlLiC+lvlMZecQQoK6BDPsdLC/yH2ONa8HPYQpjMis=";

// Shell services with the configuration's preferences and a record of every answer.
class RecordingServices : public kestrin::ShellServices {
public:
    struct Answer {
        CallResult result;
        std::string callbackRef;
    };

    void sendResult(const CallResult& result, const std::string& callbackRef) override
    {
        answers.push_back({ result, callbackRef });
    }
    const nlohmann::json& preferences() const override { return prefs; }

    nlohmann::json prefs = nlohmann::json::object();
    std::vector<Answer> answers;
};

void write(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

platform::SecDictionary privateKeyItem()
{
    using namespace platform;
    return {
        { std::string(kSecClass), std::string(kSecClassKey) },
        { std::string(kSecAttrKeyType), std::string(kSecAttrKeyTypeRSA) },
        { std::string(kSecAttrApplicationTag), bytes("RSAUtil_PrivKey") },
    };
}

class EncryptorTest : public KeychainFixture {
protected:
    void SetUp() override
    {
        KeychainFixture::SetUp();
        write(m_dir / "secrets" / "key.pem", privatePem());
        write(m_dir / "secrets" / "wrapped.txt", wrappedKey16);
        m_services->prefs["encryptorprivatekeyfile"] = (m_dir / "secrets" / "key.pem").string();
        m_services->prefs["encryptorwrappedkeyfile"] = (m_dir / "secrets" / "wrapped.txt").string();
        m_plugin->attach(m_services);
    }

    // Runs one action and returns its only answer.
    RecordingServices::Answer call(const std::string& action, nlohmann::json args)
    {
        const size_t before = m_services->answers.size();
        const std::string callbackRef = "Encryptor" + std::to_string(++m_calls);
        EXPECT_TRUE(m_plugin->execute(action, PluginCommand(callbackRef, "Encryptor", action, std::move(args))));
        EXPECT_EQ(m_services->answers.size(), before + 1) << "each call is answered exactly once";
        auto answer = m_services->answers.back();
        EXPECT_EQ(answer.callbackRef, callbackRef);
        EXPECT_EQ(answer.result.status(), ResultStatus::Ok);
        EXPECT_FALSE(answer.result.holdCallback());
        return answer;
    }

    std::shared_ptr<RecordingServices> m_services = std::make_shared<RecordingServices>();
    std::shared_ptr<Encryptor> m_plugin = std::make_shared<Encryptor>();
    int m_calls = 0;
};

}

TEST_F(EncryptorTest, EncryptAndDecryptUnderTheUnwrappedKey)
{
    EXPECT_TRUE(m_plugin->hasAction("encrypt"));
    EXPECT_TRUE(m_plugin->hasAction("decrypt"));
    EXPECT_EQ(m_plugin->key(), "0123456789abcdef");

    EXPECT_EQ(call("encrypt", { "" }).result.message(), nlohmann::json("N3Ii4GGpJMWRzZwn6hY+1A=="));
    EXPECT_EQ(call("encrypt", { "abcdefghijklmnop" }).result.message(),
              nlohmann::json("hWJ98EUed0DrJgsd8fT8ZDdyIuBhqSTFkc2cJ+oWPtQ="));

    const std::string text = "Grüße, 世界 🌍 ";
    auto encrypted = call("encrypt", { text }).result.message();
    ASSERT_TRUE(encrypted && encrypted->is_string());
    EXPECT_EQ(call("decrypt", { *encrypted }).result.message(), nlohmann::json(text));
    // Extra arguments are ignored.
    EXPECT_EQ(call("decrypt", { "N3Ii4GGpJMWRzZwn6hY+1A==", 5 }).result.message(), nlohmann::json(""));

    // Every call rewrote the key item; one stands afterwards.
    EXPECT_EQ(platform::Keychain::countMatching(privateKeyItem()), 1u);
}

TEST_F(EncryptorTest, ArgumentThatIsNotTextAnswersNoMessageWithoutTouchingTheKeyChain)
{
    const std::pair<const char*, nlohmann::json> cases[] = {
        { "no arguments", nlohmann::json::array() },
        { "number", { 42 } },
        { "null", { nullptr } },
        { "boolean", { true } },
        { "list", { { "a", "b" } } },
        { "dictionary", { { { "text", "a" } } } },
        { "data", { nlohmann::json::binary({ 1, 2, 3 }) } },
    };
    for (const auto& [name, args] : cases) {
        for (auto action : { "encrypt", "decrypt" })
            EXPECT_FALSE(call(action, args).result.message()) << action << " of " << name;
    }
    EXPECT_EQ(platform::Keychain::countMatching(privateKeyItem()), 0u);
}

TEST_F(EncryptorTest, FailuresAnswerOkWithNoMessage)
{
    const std::pair<const char*, const char*> ciphers[] = {
        { "not whole blocks", "zdcvxBw493ZEm79NprrG" },
        { "not UTF-8 when decrypted", "AMkuw0LIBCSGqNE6/1a2Yg==" },
        { "empty", "" },
    };
    for (const auto& [name, cipher] : ciphers)
        EXPECT_FALSE(call("decrypt", { cipher }).result.message()) << name;

    // The key chain refuses the import: nothing can be unwrapped, and the log says why, once a call.
    hybridtest::TempDir logDir;
    ASSERT_TRUE(platform::Log::setFile(logDir / "log.txt"));
    platform::Keychain::setDatabasePath(m_dir.path());
    EXPECT_FALSE(call("encrypt", { "text" }).result.message());
    EXPECT_FALSE(call("decrypt", { "N3Ii4GGpJMWRzZwn6hY+1A==" }).result.message());
    auto log = platform::FileManager::contentsAtPath(logDir / "log.txt").value_or("");
    size_t lines = 0;
    for (auto at = log.find("RSA: the key chain could not store the key RSAUtil_PrivKey"); at != std::string::npos; at = log.find("RSA: the key chain", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << log;
    EXPECT_NE(log.find(m_dir.path().string()), std::string::npos) << "the line names the key chain: " << log;
    EXPECT_EQ(log.find("text"), std::string::npos) << log;
}

TEST_F(EncryptorTest, ConfiguredValuesAreReadOnEveryCall)
{
    // Key text "hello": 5 bytes and 11 zero bytes.
    write(m_dir / "secrets" / "wrapped.txt", wrappedHello);
    EXPECT_EQ(call("encrypt", { "secret" }).result.message(), nlohmann::json("MOGZWVEcLpXw2OVGFlxQXg=="));

    const std::pair<const char*, std::function<void()>> breakages[] = {
        { "wrapped key is not Base64", [&] { write(m_dir / "secrets" / "wrapped.txt", "%%%A"); } },
        { "wrapped key file is missing", [&] { std::filesystem::remove(m_dir / "secrets" / "wrapped.txt"); } },
        { "private key is a PKCS#1 PEM", [&] { write(m_dir / "secrets" / "key.pem", pkcs1Pem()); } },
        { "preference is not set", [&] { m_services->prefs.erase("encryptorprivatekeyfile"); } },
    };
    for (const auto& [name, breakIt] : breakages) {
        breakIt();
        EXPECT_FALSE(m_plugin->key()) << name;
        EXPECT_FALSE(call("encrypt", { "secret" }).result.message()) << name;
    }
}

// A key file that keeps the key from being unwrapped is named in one log line with the reason, never
// with what it holds; the page still gets Ok with no message.
TEST_F(EncryptorTest, AKeyFileThatFailsIsNamedInTheLogWithTheReason)
{
    const auto pem = m_dir / "secrets" / "key.pem";
    const auto wrapped = m_dir / "secrets" / "wrapped.txt";
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::string line;
    };
    const Case cases[] = {
        { "a PEM body that is garbage", [&] { write(pem, "-----BEGIN PRIVATE KEY-----\nzzzzz\n-----END PRIVATE KEY-----"); },
          "Encryptor: no key could be unwrapped: the private key file " + pem.string() + " holds no RSA private key in PEM form" },
        { "a missing wrapped key", [&] { std::filesystem::remove(wrapped); },
          "Encryptor: cannot read the key file " + wrapped.string() + ": No such file or directory" },
        { "an empty wrapped key", [&] { write(wrapped, ""); },
          "Encryptor: no key could be unwrapped: the wrapped key file " + wrapped.string() + " is empty" },
        { "a wrapped key that is garbage", [&] { write(wrapped, "#zzzzz#"); },
          "Encryptor: no key could be unwrapped: the wrapped key file " + wrapped.string() + " is not Base64" },
        { "a wrapped key that is a folder", [&] { std::filesystem::remove(wrapped); std::filesystem::create_directory(wrapped); },
          "Encryptor: cannot read the key file " + wrapped.string() + ": not a regular file" },
        { "a wrapped key that is a FIFO", [&] { std::filesystem::remove(wrapped); ASSERT_EQ(mkfifo(wrapped.c_str(), 0600), 0); },
          "Encryptor: cannot read the key file " + wrapped.string() + ": not a regular file" },
        { "a wrapped key that is /dev/zero", [&] { m_services->prefs["encryptorwrappedkeyfile"] = "/dev/zero"; },
          "Encryptor: cannot read the key file /dev/zero: not a regular file" },
    };
    hybridtest::TempDir logDir;
    ASSERT_TRUE(platform::Log::setFile(logDir / "log.txt"));
    auto logText = [&] { return platform::FileManager::contentsAtPath(logDir / "log.txt").value_or(""); };
    for (const auto& c : cases) {
        std::filesystem::remove_all(wrapped);
        write(wrapped, wrappedKey16);
        write(pem, privatePem());
        m_services->prefs["encryptorwrappedkeyfile"] = wrapped.string();
        ASSERT_TRUE(call("encrypt", { "secret" }).result.message()) << c.name;
        const size_t before = logText().size();
        c.breakIt();
        EXPECT_FALSE(call("encrypt", { "secret" }).result.message()) << c.name;
        const std::string added = logText().substr(before);
        EXPECT_EQ(added, c.line + "\n") << c.name;
        EXPECT_EQ(added.find("zzzzz"), std::string::npos) << c.name << ": the log shows what the file holds";
    }
    std::filesystem::remove_all(wrapped);
}

TEST_F(EncryptorTest, RelativePathsAreReadFromTheApplicationPackage)
{
    write(m_dir / "App.app" / "keys" / "key.pem", privatePem());
    write(m_dir / "App.app" / "keys" / "wrapped.txt", wrappedHello);
    ASSERT_TRUE(platform::Bundle::setMainBundle(m_dir / "App.app"));
    m_services->prefs["encryptorprivatekeyfile"] = "keys/key.pem";
    m_services->prefs["encryptorwrappedkeyfile"] = "keys/wrapped.txt";
    EXPECT_EQ(m_plugin->key(), "hello");
}
