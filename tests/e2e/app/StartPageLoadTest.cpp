#include "app/MainViewController.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"
#include "platform/webkit/WebView.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readLog(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// An HTTP server on 127.0.0.1 that never answers "/hang" (the connection stays open) and answers
// "/slow-image.html" at once with a page whose only image is "/hang".
class HangingServer {
public:
    HangingServer()
    {
        m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_socket, 16) != 0)
            return;
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~HangingServer()
    {
        if (m_socket >= 0) {
            shutdown(m_socket, SHUT_RDWR);
            close(m_socket);
        }
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        for (int client : m_held)
            close(client);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int port() const { return m_port; }

private:
    void serve()
    {
        const std::string body = "<!DOCTYPE html><html><head><title>Slow image</title></head>"
                                 "<body><p>shown</p><img src=\"/hang\"></body></html>";
        const std::string page = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body;
        for (;;) {
            int client = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                auto count = read(client, buffer, sizeof buffer);
                if (count <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(count));
            }
            if (request.starts_with("GET /slow-image.html ")) {
                (void)!write(client, page.data(), page.size());
                close(client);
            } else if (request.starts_with("GET /hang ")) {
                std::lock_guard lock(m_mutex);
                m_held.push_back(client);
            } else {
                const std::string missing = "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
                (void)!write(client, missing.data(), missing.size());
                close(client);
            }
        }
    }

    int m_socket { -1 };
    int m_port { 0 };
    std::mutex m_mutex;
    std::vector<int> m_held;
    std::thread m_thread;
};

// The app's main view controller on a container of the test's own, with "ErrorUrl" set to the
// installed copy's error.html and a short load time-out.
class StartPageLoadTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::FileManager::setHomeDirectory(m_dir / "home");
        fs::create_directories(m_dir / "home" / "Documents" / "www");
        std::ofstream(m_dir / "home" / "Documents" / "www" / "error.html")
            << "<!DOCTYPE html><html><head><title>Error page</title></head><body></body></html>";
        fs::create_directories(m_dir / "Demo.app");
        std::ofstream(m_dir / "Demo.app" / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>com.example.startpage</string>"
               "<key>CFBundleVersion</key><string>1</string></dict></plist>";
        ASSERT_TRUE(platform::Bundle::setMainBundle(m_dir / "Demo.app").ok());
        ASSERT_GT(m_server.port(), 0);
    }

    std::shared_ptr<MainViewController> start(const std::string& startPage, bool withErrorUrl = true)
    {
        auto config = m_dir / "shell.json";
        nlohmann::json preferences = nlohmann::json::object();
        if (withErrorUrl)
            preferences["ErrorUrl"] = "error.html";
        std::ofstream(config, std::ios::trunc)
            << nlohmann::json { { "startPage", startPage }, { "services", nlohmann::json::object() }, { "preferences", preferences } }.dump();
        auto controller = MainViewController::create();
        controller->setConfigurationPath(config);
        controller->setLoadTimeout(std::chrono::milliseconds(500));
        controller->view();
        controller->webView()->showInOwnWindow(375, 667);
        return controller;
    }

    static bool showing(MainViewController& controller, const std::string& pathEnd)
    {
        auto url = controller.webView()->url();
        return url && url->path().ends_with(pathEnd) && !controller.webView()->isLoading();
    }

    hybridtest::TempDir m_dir;
    HangingServer m_server;
};

TEST_F(StartPageLoadTest, StartPageThatNeverAnswersTimesOutIntoTheErrorPageWithTheEscapedReason)
{
    auto controller = start(m_server.url("/hang"));
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return showing(*controller, "/Documents/www/error.html"); }, std::chrono::seconds(15)));
    auto url = controller->webView()->url();
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(url->isFileUrl());
    EXPECT_EQ(url->query(), "error=The%20request%20timed%20out.");
}

// A start page missing from the installed copy is not caught at start-up: its load fails, and only
// with "ErrorUrl" set does the error page (from the installed copy) show the reason.
TEST_F(StartPageLoadTest, MissingStartPageFailsItsLoadAndShowsTheErrorPageOnlyWithErrorUrl)
{
    auto log = m_dir / "log.txt";
    ASSERT_TRUE(platform::Log::setFile(log));
    auto withErrorPage = start("missing.html?tab=2");
    ASSERT_TRUE(hybridtest::pumpUntil([&] { return showing(*withErrorPage, "/Documents/www/error.html"); }));
    ASSERT_TRUE(withErrorPage->webView()->url().has_value());
    auto query = withErrorPage->webView()->url()->query();
    ASSERT_TRUE(query.starts_with("error="));
    EXPECT_FALSE(platform::Url::percentDecode(query.substr(6)).value_or("").empty());
    EXPECT_EQ(query.find(' '), std::string::npos) << "the error text is percent-escaped";

    auto without = start("missing.html", false);
    PUMP_UNTIL(occurrences(readLog(log), "kestrin: failed to load the page") == 2);
    hybridtest::pumpFor(std::chrono::milliseconds(300));
    auto url = without->webView()->url();
    EXPECT_FALSE(url && url->path().ends_with("/error.html")) << url->absoluteString();
    EXPECT_EQ(occurrences(readLog(log), "kestrin: failed to load the page"), 2) << readLog(log);
    EXPECT_EQ(readLog(log).find("was not found"), std::string::npos) << readLog(log);
}

// The time-out guards the page's own request. Once the page has arrived, a resource of it that
// never comes does not turn the shown page into a failed load.
TEST_F(StartPageLoadTest, SlowResourceOfALoadedPageDoesNotReplaceItWithTheErrorPage)
{
    auto controller = start(m_server.url("/slow-image.html"));
    PUMP_UNTIL(controller->webView()->url() && controller->webView()->url()->path() == "/slow-image.html");
    hybridtest::pumpFor(std::chrono::milliseconds(1500));
    auto url = controller->webView()->url();
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->path(), "/slow-image.html");
}

}
