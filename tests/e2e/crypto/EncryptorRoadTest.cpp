#include "tests/e2e/app/AppProcess.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sqlite3.h>
#include <thread>
#include <sys/stat.h>

namespace fs = std::filesystem;
using hybridtest::readFile;

namespace {

class EncryptorRoadTest : public testing::Test {
protected:
    fs::path bundle() const { return fs::path(HYBRID_BINARY_DIR) / "bundle"; }
    fs::path device() const { return m_dir / "device"; }
    fs::path log() const { return m_dir / "app.log"; }

    std::unique_ptr<apptest::AppProcess> startApp()
    {
        auto app = std::make_unique<apptest::AppProcess>(bundle(), device(), log());
        EXPECT_TRUE(app->start());
        EXPECT_TRUE(app->waitForPage("index.html")) << readFile(log());
        return app;
    }

    // The page's call, answered as {"message":...,"status":...}.
    static std::string call(apptest::AppProcess& app, const std::string& action, const std::string& args)
    {
        return app.eval("kestrin.call('Encryptor', '" + action + "', " + args + ")").value_or("(eval failed)");
    }

    // Whether a connection of this process can begin a write on the key chain before `timeout` passes.
    bool otherProcessGetsTheKeyChainWithin(std::chrono::milliseconds timeout) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            sqlite3* other = nullptr;
            const bool wrote = sqlite3_open_v2((device() / "keychain.sqlite").c_str(), &other, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
                && sqlite3_exec(other, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_close(other);
            if (wrote)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    hybridtest::TempDir m_dir;
};

}

// The page encrypts through the bridge with the sample bundle's configured key pair, decrypts it again
// after a restart, and gets status 1 with a null message for what cannot be done.
TEST_F(EncryptorRoadTest, PageEncryptsAndDecryptsAcrossRestarts)
{
    ASSERT_TRUE(fs::exists(bundle() / "encryptor-private-key.pem")) << "the staged bundle has no sample keys";
    std::string cipher;
    {
        auto app = startApp();
        auto encrypted = app->eval("kestrin.call('Encryptor', 'encrypt', ['Grüße, 世界']).then(r => r.message)");
        ASSERT_TRUE(encrypted);
        ASSERT_EQ(encrypted->size(), 2u + 24u) << *encrypted; // a quoted 16-byte block in Base64
        cipher = *encrypted;
        EXPECT_EQ(call(*app, "decrypt", "[" + cipher + "]"), R"({"message":"Grüße, 世界","status":1})");

        const std::pair<const char*, const char*> noMessage[] = {
            { "decrypt", "['not a cipher text']" },
            { "decrypt", "['']" },
            { "encrypt", "[42]" },
            { "encrypt", "[]" },
            { "decrypt", "[null]" },
        };
        for (auto [action, args] : noMessage)
            EXPECT_EQ(call(*app, action, args), R"({"message":null,"status":1})") << action << " " << args;

        // The running app lets go of its key chain once it has gone unused, and takes it again on the next call.
        EXPECT_TRUE(otherProcessGetsTheKeyChainWithin(std::chrono::seconds(10)));
        EXPECT_EQ(call(*app, "decrypt", "[" + cipher + "]"), R"({"message":"Grüße, 世界","status":1})");
        ASSERT_TRUE(app->quit());
    }

    // The key chain lives in the device folder, owner-only, outside the app container.
    struct stat info {};
    ASSERT_EQ(::stat((device() / "keychain.sqlite").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto app = startApp();
    EXPECT_EQ(call(*app, "decrypt", "[" + cipher + "]"), R"({"message":"Grüße, 世界","status":1})");
    ASSERT_TRUE(app->quit());

    // Neither configured secret reaches the log.
    const std::string logged = readFile(log());
    const std::string wrapped = readFile(bundle() / "encryptor-wrapped-key.txt");
    const std::string pem = readFile(bundle() / "encryptor-private-key.pem");
    ASSERT_FALSE(wrapped.empty());
    EXPECT_EQ(logged.find(wrapped), std::string::npos);
    EXPECT_EQ(logged.find(pem.substr(28, 64)), std::string::npos);
}
