#pragma once

#include "tests/support/LoopbackHttpServer.h"

#include <atomic>
#include <memory>
#include <string>

namespace apptest {

// A tiny HTTP server on 127.0.0.1 that answers every request with the same cacheable resource (by
// default a script of 64 KiB), so the web views' disk cache has something to keep.
class CachedResourceServer {
public:
    CachedResourceServer();
    CachedResourceServer(std::string contentType, std::string body);

    int port() const { return m_server->port(); }
    int requests() const { return *m_requests; }

private:
    std::shared_ptr<std::atomic<int>> m_requests { std::make_shared<std::atomic<int>>(0) };
    std::unique_ptr<hybridtest::LoopbackHttpServer> m_server;
};

}
