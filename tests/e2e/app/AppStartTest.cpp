#include "tests/e2e/app/AppProcess.h"
#include "tests/e2e/app/CachedResourceServer.h"
#include "tests/support/LoopPump.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using hybridtest::readFile;

namespace {

const char* const bundleIdentifier = "com.example.hybriddemo";

class AppStartTest : public testing::Test {
protected:
    fs::path bundle() const { return fs::path(HYBRID_BINARY_DIR) / "bundle"; }
    fs::path device() const { return m_dir / "device"; }
    fs::path container() const { return device() / "containers" / bundleIdentifier; }
    fs::path installedWww() const { return container() / "Documents" / "www"; }
    fs::path log() const { return m_dir / "app.log"; }

    std::unique_ptr<apptest::AppProcess> startApp()
    {
        auto app = std::make_unique<apptest::AppProcess>(bundle(), device(), log());
        EXPECT_TRUE(app->start());
        return app;
    }

    // Every file the web views' disk cache holds.
    size_t cachedRecordCount() const
    {
        size_t count = 0;
        std::error_code error;
        auto cache = container() / "Library" / "Caches" / "nsurlcache";
        for (auto it = fs::recursive_directory_iterator(cache, error); !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error) && it->path().string().find("/Records/") != std::string::npos)
                ++count;
        }
        return count;
    }

    hybridtest::TempDir m_dir;
};

// The page comes from the installed copy in Documents/www: a change made there between two starts of
// the same version shows up, and the second start installs nothing.
TEST_F(AppStartTest, StartPageLoadsFromTheInstalledCopy)
{
    {
        auto app = startApp();
        ASSERT_TRUE(app->waitForPage("/Documents/www/index.html")) << readFile(log());
        EXPECT_EQ(app->eval("document.title"), "\"Hybrid Demo\"");
        EXPECT_EQ(app->eval("location.href"), "\"file://" + (installedWww() / "index.html").string() + "\"");
        EXPECT_EQ(readFile(container() / "Documents" / "Installed"), "1");
        ASSERT_TRUE(app->quit());
    }
    auto firstLog = readFile(log());
    EXPECT_NE(firstLog.find("Install...\ncopy www to Documents/www\n"), std::string::npos) << firstLog;

    std::ofstream(installedWww() / "index.html", std::ios::trunc)
        << "<!DOCTYPE html><html><head><title>Changed in Documents</title></head><body>changed</body></html>";
    auto app = startApp();
    ASSERT_TRUE(app->waitForPage("/Documents/www/index.html")) << readFile(log());
    EXPECT_EQ(app->eval("document.title"), "\"Changed in Documents\"");
    EXPECT_EQ(readFile(log()).substr(firstLog.size()).find("Install..."), std::string::npos);
    EXPECT_TRUE(app->quit());
}

// The sample page has a button for every page action of every plug-in, and a button shows the answer
// it gets: the plug-in's, or "not available" when the build lacks the plug-in (ClassNotFound).
TEST_F(AppStartTest, DemoPageHasEveryActionAndShowsItsAnswer)
{
    auto app = startApp();
    ASSERT_TRUE(app->waitForPage("/Documents/www/index.html")) << readFile(log());
    const char* const actions[][2] = {
        { "Cache", "removeWebviewCache" }, { "Encryptor", "encrypt" }, { "Encryptor", "decrypt" },
        { "BarcodeScanner", "scan" }, { "BarcodeScanner", "encode" }, { "InAppBrowser", "open" },
        { "InAppBrowser", "close" }, { "InAppBrowser", "show" }, { "InAppBrowser", "hide" },
        { "InAppBrowser", "injectScriptCode" }, { "InAppBrowser", "injectScriptFile" },
        { "InAppBrowser", "injectStyleCode" }, { "InAppBrowser", "injectStyleFile" }, { "TouchID", "isAvailable" },
        { "TouchID", "didFingerprintDatabaseChange" }, { "TouchID", "verifyFingerprint" },
        { "TouchID", "verifyFingerprintWithCustomPasswordFallback" },
        { "TouchID", "verifyFingerprintWithCustomPasswordFallbackAndEnterPasswordLabel" },
        { "Norvik", "startPush" }, { "Norvik", "resumePush" },
    };
    for (const auto& [service, action] : actions) {
        SCOPED_TRACE(std::string(service) + "." + action);
        EXPECT_EQ(app->eval(std::string("document.querySelectorAll('[data-service=") + service + "] button[data-action=" + action + "]').length > 0"), "true");
    }

    // An unknown service answers ClassNotFound; the page turns that into "not available".
    EXPECT_EQ(app->eval("kestrin.call('NoSuchService', 'anything', []).then(function (r) { return r.status; })"), "2");
    // Clicks a button of the page and answers the text its answer line shows.
    auto click = [&](const std::string& service, const std::string& action, const std::string& prepare = "") {
        return app->eval(prepare + "new Promise(function (done) {"
                                   "  var button = document.querySelector('[data-service=" + service + "] button[data-action=" + action + "]');"
                                   "  var line = button.parentNode.querySelector('.result');"
                                   "  line.textContent = '';"
                                   "  button.click();"
                                   "  var timer = setInterval(function () {"
                                   "    if (/^(status |not available)/.test(line.textContent)) { clearInterval(timer); done(line.textContent); }"
                                   "  }, 20);"
                                   "})").value_or("(no answer)");
    };
    auto encrypted = click("Encryptor", "encrypt");
    if (encrypted.starts_with("\"not available")) {
        EXPECT_TRUE(click("Encryptor", "decrypt").starts_with("\"not available"));
    } else {
        EXPECT_TRUE(encrypted.starts_with("\"status 1 Ok: \\\"")) << encrypted;
        auto decrypted = click("Encryptor", "decrypt");
        EXPECT_TRUE(decrypted.starts_with("\"status 1 Ok: \\\"Hello, hybrid world")) << decrypted;
        // Ok with no text is how the plug-in reports a failure; the page says so.
        auto failed = click("Encryptor", "decrypt", "document.getElementById('cipherText').value = '';");
        EXPECT_NE(failed.find("could not be decrypted"), std::string::npos) << failed;
    }
    EXPECT_TRUE(app->quit());
}

// removeWebviewCache(false) empties the disk cache in the background, never answers, and the app
// keeps running.
TEST_F(AppStartTest, CacheCallEmptiesTheCacheAndKeepsTheAppRunning)
{
    apptest::CachedResourceServer server;
    ASSERT_GT(server.port(), 0);
    auto app = startApp();
    ASSERT_TRUE(app->waitForPage("/Documents/www/index.html")) << readFile(log());

    auto url = "http://127.0.0.1:" + std::to_string(server.port()) + "/cached.js";
    EXPECT_EQ(app->eval("fetch('" + url + "').then(function (r) { return r.text(); }).then(function (t) { return t.length > 65536; })"), "true");
    PUMP_UNTIL(cachedRecordCount() > 0);

    EXPECT_EQ(app->eval("localStorage.setItem('kept', 'yes'); localStorage.getItem('kept')"), "\"yes\"");
    EXPECT_EQ(app->eval("window.cacheAnswers = 0;"
                        "kestrin.exec('Cache', 'removeWebviewCache', [false], function () { window.cacheAnswers++; });"
                        "'sent'"),
        "\"sent\"");
    PUMP_UNTIL(cachedRecordCount() == 0);
    EXPECT_NE(readFile(log()).find("Kestrin iOS Cache.clear() called.\n"), std::string::npos);

    EXPECT_EQ(app->eval("1 + 1"), "2");
    EXPECT_EQ(app->eval("window.cacheAnswers"), "0");
    // Only the cache of responses goes: the page's storage and the installed copy stay.
    EXPECT_EQ(app->eval("localStorage.getItem('kept')"), "\"yes\"");
    EXPECT_TRUE(fs::exists(installedWww() / "index.html"));
    EXPECT_TRUE(app->running());
    EXPECT_TRUE(app->quit());
}

TEST_F(AppStartTest, ExitCallEndsTheAppWithStatusZero)
{
    auto app = startApp();
    ASSERT_TRUE(app->waitForPage("/Documents/www/index.html")) << readFile(log());
    // The answer to this eval may never come: the app may end first.
    app->eval("kestrin.exec('Cache', 'removeWebviewCache', [true], function () {}); 'sent'");
    EXPECT_EQ(app->waitForExit(), 0);
    EXPECT_NE(readFile(log()).find("Kestrin iOS Cache.clear() called.\n"), std::string::npos);
}

// A start page missing from the installed copy is no crash: the error page of "ErrorUrl" shows the
// reason, and when that page is missing too the app still stays up.
TEST_F(AppStartTest, MissingStartPageShowsTheErrorPageAndTheAppStaysUp)
{
    {
        auto app = startApp();
        ASSERT_TRUE(app->waitForPage("/Documents/www/index.html")) << readFile(log());
        ASSERT_TRUE(app->quit());
    }
    fs::remove(installedWww() / "index.html");
    {
        auto app = startApp();
        ASSERT_TRUE(app->waitForPage("/Documents/www/error.html?error=")) << readFile(log());
        EXPECT_NE(app->eval("location.search").value_or("").find("?error="), std::string::npos);
        ASSERT_TRUE(app->quit());
    }
    fs::remove(installedWww() / "error.html");
    auto before = readFile(log()).size();
    auto app = startApp();
    // The failing error page is loaded again only a bounded number of times; the app stays up.
    PUMP_UNTIL(readFile(log()).find("not loading it again", before) != std::string::npos);
    EXPECT_TRUE(app->running());
    EXPECT_EQ(app->eval("1 + 1"), "2");
    EXPECT_TRUE(app->quit());
}

}
