#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hybridtest {

// A small HTTP server on 127.0.0.1 (a free port) that runs on a thread of its own, so tests may wait
// for the app while it answers. Each connection carries one request; the handler gets its head (the
// request line and the headers) and answers the whole response, or nothing to hold the connection
// open unanswered until the server goes.
class LoopbackHttpServer {
public:
    using Handler = std::function<std::optional<std::string>(const std::string& head)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // The path of the request line ("/page?x=1").
    static std::string path(const std::string& head);
    // A header's value (name compared without case), empty when absent.
    static std::string header(const std::string& head, const std::string& name);
    // "HTTP/1.1 <status>" with the headers (each ending in CRLF), Connection: close and the length.
    static std::string response(const std::string& status, const std::string& headers, const std::string& body);

private:
    void serve();

    Handler m_handler;
    int m_socket { -1 };
    int m_port { 0 };
    std::mutex m_mutex;
    std::vector<int> m_held;
    std::thread m_thread;
};

}
