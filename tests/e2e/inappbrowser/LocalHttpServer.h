#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace browsertest {

// A small HTTP server on 127.0.0.1 for the browser's loads. "/set-cookies" answers with a stored and
// a session-only cookie; every other path answers a small page. It writes down each request's path,
// User-Agent and Cookie header.
class LocalHttpServer {
public:
    struct Request {
        std::string path;
        std::string userAgent;
        std::string cookie;
    };

    LocalHttpServer();
    ~LocalHttpServer();

    int port() const { return m_port; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    std::vector<Request> requests() const;
    // The latest request for `path`, if any.
    std::optional<Request> lastRequest(const std::string& path) const;

private:
    void serve();

    int m_socket { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    std::thread m_thread;
};

}
