#include "tests/e2e/app/AppProcess.h"
#include "tests/e2e/app/CachedResourceServer.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/LoopPump.h"
#include "tests/support/FileText.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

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

    // A copy of the sample bundle to break.
    fs::path copyOfBundle()
    {
        fs::path copy = m_dir / "Copy.app";
        fs::remove_all(copy);
        fs::copy(bundle(), copy, fs::copy_options::recursive);
        return copy;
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

        // The view tree: the window, the main screen's view, the web view showing the page.
        auto views = app->devicectl({ "views" });
        ASSERT_EQ(views.exitCode, 0) << views.err;
        auto dump = nlohmann::json::parse(views.out, nullptr, false);
        ASSERT_TRUE(dump.is_object()) << views.out;
        EXPECT_EQ(dump["screens"][0]["class"], "MainViewController");
        EXPECT_EQ(dump["statusBar"]["hidden"], false);
        EXPECT_EQ(dump["statusBar"]["frame"]["width"], 375);
        auto& window = dump["window"];
        EXPECT_EQ(window["class"], "Window");
        auto& web = window["subviews"][0]["subviews"][0];
        EXPECT_EQ(web["class"], "WebView");
        EXPECT_EQ(web["url"], "file://" + (installedWww() / "index.html").string());
        EXPECT_EQ(web["frameInWindow"], nlohmann::json::parse(R"({"x": 0, "y": 0, "width": 375, "height": 667})"));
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

// Only the main frame of the app's own content reaches plug-ins. A frame from elsewhere inside the
// app's page, and a page from elsewhere that the main frame moved to, post calls straight to the
// message handler; none runs (the cache call would end the app), and the remote page has no page API.
TEST_F(AppStartTest, FramesAndPagesFromElsewhereReachNoPlugin)
{
    apptest::CachedResourceServer server("text/html", R"(<!DOCTYPE html><html><body><script>
      window.hadApi = typeof window.kestrin !== 'undefined';
      var handlers = window.webkit && window.webkit.messageHandlers;
      if (handlers && handlers.kestrin) {
        handlers.kestrin.postMessage('[["Encryptor1","Encryptor","decrypt",["AAAA"]],["Cache2","Cache","removeWebviewCache",[true]]]');
        handlers.kestrin.postMessage('x[["Cache3","Cache","removeWebviewCache",[true]]]');
      }
    </script></body></html>)");
    ASSERT_GT(server.port(), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/page.html";
    auto app = startApp();
    ASSERT_TRUE(app->waitForPage("/Documents/www/index.html")) << readFile(log());

    auto refusals = [&] {
        auto text = readFile(log());
        size_t count = 0;
        for (auto at = text.find("kestrin: refused a page message"); at != std::string::npos; at = text.find("kestrin: refused a page message", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(app->eval("var f = document.createElement('iframe'); f.src = '" + url + "'; document.body.appendChild(f); 'added'"), "\"added\"");
    PUMP_UNTIL(refusals() >= 2);
    hybridtest::pumpFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(app->running());
    EXPECT_NE(readFile(log()).find("kestrin: refused a page message from a frame other than the app's main frame"), std::string::npos) << readFile(log());
    // The app's own page still calls plug-ins.
    EXPECT_EQ(app->eval("kestrin.call('Encryptor', 'encrypt', ['x']).then(function (r) { return r.status; })"), "1");

    EXPECT_EQ(app->eval("location.href = '" + url + "'; 'moved'"), "\"moved\"");
    PUMP_UNTIL(refusals() >= 4);
    hybridtest::pumpFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(app->running());
    EXPECT_EQ(app->eval("[window.hadApi, typeof window.kestrin]"), "[false,\"undefined\"]");
    EXPECT_NE(readFile(log()).find("kestrin: refused a page message from http://127.0.0.1:" + std::to_string(server.port())), std::string::npos)
        << readFile(log());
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

namespace {

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}

// A broken package or launch file ends the app at once with one line saying what is wrong.
TEST_F(AppStartTest, BrokenPackagesAndLaunchFilesAreOneClearLineAndANonZeroExit)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& bundle)> breakIt;
        std::vector<std::string> arguments;
        std::string reason;
    };
    auto infoPlist = [](const std::string& identifier) {
        return [identifier](const fs::path& bundle) {
            ASSERT_TRUE(platform::PropertyList::writeFile(bundle / "Info.plist", { { "CFBundleIdentifier", identifier }, { "CFBundleVersion", "1" } }));
        };
    };
    fs::path noAps = m_dir / "no-aps.json";
    writeText(noAps, R"({"alert": "no aps"})");
    fs::path huge = m_dir / "huge.json";
    writeText(huge, R"({"aps": {}, "pad": ")" + std::string(50 * 1024 * 1024, 'x') + "\"}");
    fs::path badLocal = m_dir / "bad-local.json";
    writeText(badLocal, R"({"alertBody": 5})");
    const Case cases[] = {
        { "a deep Info.plist",
            [](const fs::path& bundle) {
                std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
                for (int i = 0; i < 200000; ++i)
                    text += "<array>";
                writeText(bundle / "Info.plist", text + "</plist>");
            },
            {}, "nested more than 512 levels deep" },
        { "an over-long bundle identifier", infoPlist("com.example." + std::string(300, 'a')), {}, "CFBundleIdentifier of 312 characters; at most 155" },
        { "a shell.json that is not JSON", [](const fs::path& bundle) { writeText(bundle / "shell.json", "{ services: nope"); }, {},
            "the shell configuration is not JSON" },
        { "a shell.json with a NUL byte and garbage after it",
            [](const fs::path& bundle) { writeText(bundle / "shell.json", std::string("{}") + '\0' + "{ services: nope"); }, {},
            "the shell configuration is not JSON: it holds a NUL byte" },
        { "a launch notification without aps", {}, { "--launch-notification", noAps.string() }, "the launch notification: the payload has no \"aps\" entry" },
        { "a launch notification of 50 MB", {}, { "--launch-notification", huge.string() }, "bytes of payload are allowed" },
        { "a local launch notification of the wrong kind", {}, { "--launch-local-notification", badLocal.string() },
            "the local notification's \"alertBody\" is not text" },
    };
    for (const auto& c : cases) {
        auto bundlePath = copyOfBundle();
        if (c.breakIt)
            c.breakIt(bundlePath);
        fs::remove(log());
        apptest::AppProcess app(bundlePath, device(), log(), c.arguments);
        ASSERT_TRUE(app.start()) << c.name;
        auto status = app.waitForExit(std::chrono::seconds(30));
        ASSERT_TRUE(status) << c.name << " did not end the app: " << readFile(log());
        EXPECT_NE(*status, 0) << c.name;
        auto text = readFile(log());
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.name << ": " << text;
        EXPECT_LT(text.size(), 2000u) << c.name << ": " << text.substr(0, 2000);
    }
}

// The installed copy is what the window shows: when it has gone it is installed again, and when it
// cannot be installed the window says so instead of staying empty.
TEST_F(AppStartTest, AMissingInstalledCopyIsReinstalledAndAFailedInstallSaysSo)
{
    auto bundlePath = copyOfBundle();
    {
        apptest::AppProcess app(bundlePath, device(), log());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitForPage("/Documents/www/index.html")) << readFile(log());
        ASSERT_TRUE(app.quit());
    }
    fs::remove_all(installedWww());
    {
        apptest::AppProcess app(bundlePath, device(), log());
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(app.waitForPage("/Documents/www/index.html")) << readFile(log());
        EXPECT_EQ(app.eval("document.title"), "\"Hybrid Demo\"");
        ASSERT_TRUE(app.quit());
    }

    // A named pipe cannot be copied, so the installation of a new version fails part-way.
    ASSERT_TRUE(platform::PropertyList::writeFile(bundlePath / "Info.plist", { { "CFBundleIdentifier", bundleIdentifier }, { "CFBundleVersion", "2" } }));
    ASSERT_EQ(mkfifo((bundlePath / "www" / "pipe").c_str(), 0600), 0);
    apptest::AppProcess app(bundlePath, device(), log());
    ASSERT_TRUE(app.start());
    std::optional<std::string> shown;
    PUMP_UNTIL((shown = app.eval("document.getElementById('title') && document.body.innerText")) && shown->find("could not be installed") != std::string::npos);
    EXPECT_NE(shown->find("installed again at the next start"), std::string::npos) << *shown;
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(app.quit());
}
