/*
 * Builds a loopback HTTP server that gives every request one prebuilt 200 response with day-long
 * cache headers, and counts each request it answers.
 */
#include "tests/e2e/app/CachedResourceServer.h"

namespace apptest {

CachedResourceServer::CachedResourceServer()
    : CachedResourceServer("application/javascript", "var cachedResource = '" + std::string(64 * 1024, 'x') + "';\n")
{
}

CachedResourceServer::CachedResourceServer(std::string contentType, std::string body)
{
    const std::string response = hybridtest::LoopbackHttpServer::response("200 OK",
        "Content-Type: " + contentType + "\r\n"
        "Cache-Control: public, max-age=86400\r\n"
        "Last-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n"
        "Access-Control-Allow-Origin: *\r\n",
        body);
    // The handler holds its own copy of the shared counter, which the member initializer has
    // already made, so requests() reads the same count the handler raises.
    m_server = std::make_unique<hybridtest::LoopbackHttpServer>([requests = m_requests, response](const std::string&) {
        ++*requests;
        return std::optional<std::string>(response);
    });
}

}
