/*
 * Serves test pages over a loopback HTTP server and keeps a log of every request it receives. The
 * constructor passes answer to LoopbackHttpServer as its handler. answer records the request's
 * path, User-Agent and Cookie under the mutex, then chooses a reply by path. lastRequest searches
 * that log from newest to oldest under the same mutex, so a test can read it while the server
 * keeps answering.
 */
#include "LocalHttpServer.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace browsertest {

using hybridtest::LoopbackHttpServer;

LocalHttpServer::LocalHttpServer()
    : m_server([this](const std::string& head) { return answer(head); })
{
}

std::optional<LocalHttpServer::Request> LocalHttpServer::lastRequest(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    // Searching backwards means that when a path was requested several times, the most recent
    // request wins.
    for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it)
        if (it->path == path)
            return *it;
    return std::nullopt;
}

std::optional<std::string> LocalHttpServer::answer(const std::string& head)
{
    std::string path = LoopbackHttpServer::path(head);
    {
        std::lock_guard lock(m_mutex);
        // The request is recorded before any reply is chosen, so favicon requests and requests for
        // missing files also appear in the log.
        m_requests.push_back({ path, LoopbackHttpServer::header(head, "User-Agent"), LoopbackHttpServer::header(head, "Cookie") });
    }
    if (path == "/favicon.ico")
        return LoopbackHttpServer::response("404 Not Found", "", "");
    // A path that contains ".." anywhere skips the file lookup and gets the generic page instead.
    if (path.starts_with("/www/") && path.find("..") == std::string::npos) {
        // The test bundle's pages, served as a web site would serve them (one origin, frames included).
        std::string name = path.substr(5, path.find_first_of("?#") == std::string::npos ? std::string::npos : path.find_first_of("?#") - 5);
        std::ifstream file(std::filesystem::path(BROWSER_TEST_BUNDLE) / "www" / name);
        if (!file)
            return LoopbackHttpServer::response("404 Not Found", "Content-Type: text/plain\r\n", "not found");
        std::stringstream text;
        text << file.rdbuf();
        return LoopbackHttpServer::response("200 OK", "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n", text.str());
    }
    // Only /set-cookies adds Set-Cookie headers: "stored" has a Max-Age and outlives the session,
    // while "session" has none.
    std::string cookies = path == "/set-cookies" ? "Set-Cookie: stored=1; Max-Age=3600; Path=/\r\nSet-Cookie: session=1; Path=/\r\n" : "";
    return LoopbackHttpServer::response("200 OK", "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n" + cookies,
        "<!DOCTYPE html><html><head><title>served</title></head><body><h1>Served " + path + "</h1></body></html>");
}

}
