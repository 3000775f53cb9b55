#pragma once

#include "tests/support/LoopbackHttpServer.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace browsertest {

// The browser's web server: "/set-cookies" answers with a stored and a session-only cookie, "/www/NAME"
// the test bundle's page NAME; every other path answers a small page. It writes down each request's path, User-Agent and Cookie header.
class LocalHttpServer {
public:
    struct Request {
        std::string path;
        std::string userAgent;
        std::string cookie;
    };

    LocalHttpServer();

    int port() const { return m_server.port(); }
    std::string url(const std::string& path) const { return m_server.url(path); }
    // The latest request for `path`, if any.
    std::optional<Request> lastRequest(const std::string& path) const;

private:
    std::optional<std::string> answer(const std::string& head);

    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    // Last, so that it stops before the record goes.
    hybridtest::LoopbackHttpServer m_server;
};

}
