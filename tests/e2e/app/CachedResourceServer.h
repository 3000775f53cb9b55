#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace apptest {

// A tiny HTTP server on 127.0.0.1 that answers every request with the same cacheable resource: by
// default a script of 64 KiB, so the web views' disk cache has something to keep.
class CachedResourceServer {
public:
    CachedResourceServer();
    CachedResourceServer(std::string contentType, std::string body);
    ~CachedResourceServer();

    int port() const { return m_port; }
    int requests() const { return m_requests; }

private:
    void serve();

    int m_socket { -1 };
    int m_port { 0 };
    std::string m_contentType;
    std::string m_body;
    std::atomic<int> m_requests { 0 };
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

}
